/*
 * Implements a capture platform for tests whose devices, graphs and clock all live in one shared
 * script object guarded by a single mutex. Enumeration makes monikers from the script's device
 * lists, and binding one makes a source with its own state. Each graph made is recorded by index,
 * so a graph_probe can later read its state or act as the streaming thread. A graph needs a source
 * and a sink, the sink added, a connect and a run before deliver reaches the sink. Most steps
 * first ask the script for a scripted failure code and return it in place of their normal work.
 */
#include "platform/scripted/scripted_platform.h"

#include <algorithm>
#include <cstring>

namespace capture_platform::scripted {

namespace {

// Per-bind state of one source: the device as bound, plus the format and buffer size set on it,
// which a probe later reads.
struct source_state {
  device_category category;
  scripted_device device;
  std::optional<media_type> set_format;  // guarded by the script's lock
  int suggested = 0;                     // guarded by the script's lock
};

// One graph's state, kept in the script's list even after the graph object is destroyed, so a
// probe by index still reads it (destroyed is then true).
struct graph_state {
  std::shared_ptr<source_state> source;
  std::shared_ptr<i_sample_sink> sink;
  bool sink_added = false;
  bool connected = false;
  bool running = false;
  bool destroyed = false;
  int stop_calls = 0;
  std::optional<media_type> connected_type;
  // Held for one delivery; stop waits for it, so no delivery follows a stop.
  std::mutex delivery_lock;
};

// A sample over the caller's bytes; it holds a reference, so it is used only while deliver's
// receive call runs.
class bytes_sample : public i_media_sample {
 public:
  bytes_sample(const std::vector<std::uint8_t>& bytes, std::optional<std::int64_t> capture_tick)
      : bytes_(bytes), capture_tick_(capture_tick) {}
  int actual_data_length() const override { return static_cast<int>(bytes_.size()); }
  void copy_to(std::uint8_t* destination) const override {
    if (!bytes_.empty()) std::memcpy(destination, bytes_.data(), bytes_.size());
  }
  std::optional<std::int64_t> capture_tick() const override { return capture_tick_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  const std::optional<std::int64_t> capture_tick_;
};

}  // namespace

// Shared through shared_ptr by the platform and every moniker, source, graph and probe it makes,
// so it lives as long as the last of them.
struct script {
  struct failure {
    step at;
    int code;
    std::wstring device;
  };

  mutable std::mutex lock;  // guards everything below
  std::condition_variable stops_released;
  // While true, every stop() waits on stops_released until release_stops() clears it.
  bool holding_stops = false;
  std::vector<scripted_device> video;
  std::vector<scripted_device> audio;
  std::vector<failure> failures;
  std::function<void(const graph_probe&)> run_hook;
  // The value tick_count returns; only set_tick and advance move it.
  std::int64_t tick = 1'000'000;
  // Indexed in the order create_graph made them; entries are never removed, so a graph_probe's
  // index keeps naming the same graph.
  std::vector<std::shared_ptr<graph_state>> graphs;
  // Every path bind was asked for, failed binds included.
  std::vector<std::wstring> bound;

  // The scripted result of `at` (0 when none); the caller holds `lock`.
  int code_for(step at, const std::wstring& device = {}) const {
    // The first matching failure wins. One with an empty device matches any call, while one naming
    // a device matches only calls passing that path; graph steps such as create_builder pass no
    // path, so a failure scripted for a named device never reaches them.
    for (const failure& f : failures)
      if (f.at == at && (f.device.empty() || f.device == device)) return f.code;
    return 0;
  }
  // The same lookup, taking the lock itself, for callers not already holding it.
  int code_of(step at, const std::wstring& device = {}) const {
    std::lock_guard guard(lock);
    return code_for(at, device);
  }
};

namespace {

class scripted_source : public i_capture_source {
 public:
  scripted_source(std::shared_ptr<script> s, std::shared_ptr<source_state> state)
      : script_(std::move(s)), state_(std::move(state)) {}

  int capability_count(int* count) override {
    // Checked before count is written, so a scripted failure leaves *count untouched.
    if (int code = script_->code_of(step::capability_count, path())) return code;
    *count = static_cast<int>(state_->device.formats.size());
    return ok;
  }
  int capability(int index, media_type* type) override {
    if (int code = script_->code_of(step::capability, path())) return code;
    // An index outside the format list fails with e_fail even when no failure is scripted.
    if (index < 0 || index >= static_cast<int>(state_->device.formats.size())) return e_fail;
    *type = state_->device.formats[index];
    return ok;
  }
  int set_format(const media_type& type) override {
    std::lock_guard guard(script_->lock);
    if (int code = script_->code_for(step::set_format, path())) return code;
    state_->set_format = type;
    return ok;
  }
  int current_format(media_type* type) override {
    std::lock_guard guard(script_->lock);
    if (int code = script_->code_for(step::current_format, path())) return code;
    // The reported format falls back in order: the one set, the device's default, then the first
    // listed format; with none of these the call fails.
    std::optional<media_type> current = state_->set_format ? state_->set_format
                                                           : state_->device.default_format;
    if (!current && !state_->device.formats.empty()) current = state_->device.formats.front();
    if (!current) return e_fail;
    *type = *current;
    return ok;
  }
  // No failure can be scripted here; the device's own flag is returned.
  bool has_output() override { return state_->device.has_output; }
  int suggest_buffer_size(int bytes) override {
    std::lock_guard guard(script_->lock);
    if (int code = script_->code_for(step::suggest_buffer_size, path())) return code;
    state_->suggested = bytes;
    return ok;
  }

  // Lets add_source share this source's state with the graph, so a probe sees what was set on the
  // source.
  const std::shared_ptr<source_state>& state() const { return state_; }

 private:
  const std::wstring& path() const { return state_->device.path; }

  std::shared_ptr<script> script_;
  std::shared_ptr<source_state> state_;
};

class scripted_moniker : public i_device_moniker {
 public:
  scripted_moniker(std::shared_ptr<script> s, device_category category, scripted_device device)
      : script_(std::move(s)), category_(category), device_(std::move(device)) {}

  int display_name(std::wstring* name) override {
    if (int code = script_->code_of(step::display_name, device_.path)) return code;
    *name = device_.path;
    return ok;
  }
  int friendly_name(std::wstring* name) override {
    if (int code = script_->code_of(step::friendly_name, device_.path)) return code;
    *name = device_.name;
    return ok;
  }
  int bind(std::shared_ptr<i_capture_source>* source) override {
    {
      std::lock_guard guard(script_->lock);
      // Recorded before the failure check, so a failed bind still shows in bound_paths().
      script_->bound.push_back(device_.path);
      if (int code = script_->code_for(step::bind, device_.path)) return code;
    }
    // Each bind makes fresh state, so a format set through an earlier bind of the same device does
    // not carry over.
    auto state = std::make_shared<source_state>(source_state{category_, device_, {}, 0});
    *source = std::make_shared<scripted_source>(script_, std::move(state));
    return ok;
  }

 private:
  std::shared_ptr<script> script_;
  device_category category_;
  scripted_device device_;
};

class scripted_graph : public i_capture_graph {
 public:
  scripted_graph(std::shared_ptr<script> s, std::shared_ptr<graph_state> state, std::size_t index)
      : script_(std::move(s)), state_(std::move(state)), index_(index) {}
  // Takes the delivery lock first, waiting out any delivery in progress, then the script's lock:
  // the same order deliver and fail_device use. Dropping the sink means the platform no longer
  // holds it once the graph is gone.
  ~scripted_graph() override {
    std::lock_guard delivery(state_->delivery_lock);
    std::lock_guard guard(script_->lock);
    state_->destroyed = true;
    state_->running = false;
    state_->sink.reset();
  }

  int create_builder() override { return script_->code_of(step::create_builder); }
  int bind_builder() override { return script_->code_of(step::bind_builder); }
  int add_source(std::shared_ptr<i_capture_source> source) override {
    if (!source) return e_fail;
    if (int code = script_->code_of(step::add_source)) return code;
    std::lock_guard guard(script_->lock);
    // The source must be a scripted_source made by this platform's bind; the cast does not check
    // it.
    state_->source = static_cast<scripted_source&>(*source).state();
    return ok;
  }
  int query_media_control() override { return script_->code_of(step::query_media_control); }
  int find_stream_config() override { return script_->code_of(step::find_stream_config); }
  int create_sink(std::shared_ptr<i_sample_sink> sink) override {
    if (int code = script_->code_of(step::create_sink)) return code;
    std::lock_guard guard(script_->lock);
    state_->sink = std::move(sink);
    return ok;
  }
  int add_sink() override {
    if (int code = script_->code_of(step::add_sink)) return code;
    std::lock_guard guard(script_->lock);
    // Succeeds only when create_sink was given a non-null sink.
    state_->sink_added = state_->sink != nullptr;
    return state_->sink_added ? ok : e_fail;
  }
  int connect() override {
    std::shared_ptr<i_sample_sink> sink;
    media_type type;
    {
      std::lock_guard guard(script_->lock);
      if (int code = script_->code_for(step::connect, source_path())) return code;
      // Fails when no source was added, the sink was not added, or the graph is already connected,
      // so a second connect returns e_fail.
      if (!state_->source || !state_->sink_added || state_->connected) return e_fail;
      const source_state& source = *state_->source;
      std::optional<media_type> current =
          source.set_format ? source.set_format : source.device.default_format;
      if (!current && !source.device.formats.empty()) current = source.device.formats.front();
      if (!current) return e_fail;
      type = *current;
      sink = state_->sink;
    }
    // The sink's check runs with the script's lock released, so a sink that calls back into the
    // platform does not deadlock on the mutex.
    if (!sink->check_media_type(type)) return e_fail;
    std::lock_guard guard(script_->lock);
    state_->connected = true;
    state_->connected_type = type;
    return ok;
  }
  int run() override {
    std::function<void(const graph_probe&)> hook;
    {
      std::lock_guard guard(script_->lock);
      if (int code = script_->code_for(step::run, source_path())) return code;
      // Run needs a prior successful connect; running is set before the hook so deliveries made
      // from the hook reach the sink.
      if (!state_->connected) return e_fail;
      state_->running = true;
      hook = script_->run_hook;
    }
    // The hook runs outside the script's lock because deliver takes that lock itself.
    if (hook) hook(graph_probe(script_, index_));
    return ok;
  }
  void stop() override {
    {
      std::unique_lock guard(script_->lock);
      // Counted before any wait, so a stop blocked by hold_stops already shows in stop_calls().
      ++state_->stop_calls;
      script_->stops_released.wait(guard, [&] { return !script_->holding_stops; });
    }
    // The script's lock is released before the delivery lock is taken, keeping the
    // delivery-then-script order; waiting on the delivery lock lets a delivery in progress finish
    // before running goes false.
    std::lock_guard delivery(state_->delivery_lock);
    std::lock_guard guard(script_->lock);
    state_->running = false;
  }

  // Scripted samples are bytes already: every one can be read.
  std::int64_t unreadable_samples() override { return 0; }

 private:
  // The caller holds the script's lock.
  std::wstring source_path() const { return state_->source ? state_->source->device.path : L""; }

  std::shared_ptr<script> script_;
  std::shared_ptr<graph_state> state_;
  std::size_t index_;
};

// Null for an index no graph has; the lock covers only the lookup, and the returned pointer keeps
// the state alive afterwards.
std::shared_ptr<graph_state> state_at(const script& s, std::size_t index) {
  std::lock_guard guard(s.lock);
  return index < s.graphs.size() ? s.graphs[index] : nullptr;
}

}  // namespace

bool graph_probe::deliver(const std::vector<std::uint8_t>& bytes,
                          std::optional<std::int64_t> capture_tick) const {
  // False when no graph has this index, when the graph is not running or is destroyed, or when it
  // has no sink.
  std::shared_ptr<graph_state> state = state_at(*script_, index_);
  if (!state) return false;
  // Held across receive, so stop and the graph's destructor wait for this delivery to finish.
  std::lock_guard delivery(state->delivery_lock);
  std::shared_ptr<i_sample_sink> sink;
  {
    std::lock_guard guard(script_->lock);
    if (!state->running || state->destroyed) return false;
    sink = state->sink;
  }
  if (!sink) return false;
  // The sink is called outside the script's lock but inside the delivery lock.
  sink->receive(bytes_sample(bytes, capture_tick));
  return true;
}

void graph_probe::fail_device(const std::string& reason) const {
  std::shared_ptr<graph_state> state = state_at(*script_, index_);
  if (!state) return;
  std::lock_guard delivery(state->delivery_lock);
  std::shared_ptr<i_sample_sink> sink;
  {
    std::lock_guard guard(script_->lock);
    // Only a running graph fails; a second call does nothing, since running is already false.
    if (!state->running || state->destroyed) return;
    // A failed device delivers nothing more.
    state->running = false;
    sink = state->sink;
  }
  // As in deliver, the sink is reached outside the script's lock.
  if (sink) sink->device_failed(reason);
}

namespace {
// Reads one field of a graph's state under the script's lock.
template <typename Read>
auto read_state(const script& s, std::size_t index, Read read) {
  std::shared_ptr<graph_state> state = state_at(s, index);
  // A default state stands in for an index with no graph, so readers return an empty path, false,
  // 0 or no type.
  static const graph_state none;
  std::lock_guard guard(s.lock);
  return read(state ? *state : none);
}
}  // namespace

std::wstring graph_probe::device_path() const {
  return read_state(*script_, index_, [](const graph_state& g) {
    return g.source ? g.source->device.path : std::wstring();
  });
}
bool graph_probe::running() const {
  return read_state(*script_, index_, [](const graph_state& g) { return g.running; });
}
bool graph_probe::connected() const {
  return read_state(*script_, index_, [](const graph_state& g) { return g.connected; });
}
bool graph_probe::destroyed() const {
  return read_state(*script_, index_, [](const graph_state& g) { return g.destroyed; });
}
int graph_probe::stop_calls() const {
  return read_state(*script_, index_, [](const graph_state& g) { return g.stop_calls; });
}
int graph_probe::suggested_buffer_size() const {
  // The size the graph's source was given through suggest_buffer_size.
  return read_state(*script_, index_,
                    [](const graph_state& g) { return g.source ? g.source->suggested : 0; });
}
std::optional<media_type> graph_probe::connected_type() const {
  return read_state(*script_, index_, [](const graph_state& g) { return g.connected_type; });
}

scripted_platform::scripted_platform() : script_(std::make_shared<script>()) {}

// Wakes any stop still blocked by hold_stops, so no graph thread is left waiting when the platform
// goes away.
scripted_platform::~scripted_platform() { release_stops(); }

void scripted_platform::add_device(device_category category, scripted_device device) {
  std::lock_guard guard(script_->lock);
  (category == device_category::video_input ? script_->video : script_->audio)
      .push_back(std::move(device));
}

void scripted_platform::fail(step s, int code, const std::wstring& device) {
  std::lock_guard guard(script_->lock);
  // Failures accumulate and code_for returns the first match, so a later fail for the same step
  // and device does not replace an earlier one until clear_failures.
  script_->failures.push_back({s, code, device});
}

void scripted_platform::clear_failures() {
  std::lock_guard guard(script_->lock);
  script_->failures.clear();
}

void scripted_platform::hold_stops() {
  std::lock_guard guard(script_->lock);
  script_->holding_stops = true;
}

void scripted_platform::release_stops() {
  std::lock_guard guard(script_->lock);
  script_->holding_stops = false;
  // Wakes every blocked stop; each rechecks holding_stops before going on.
  script_->stops_released.notify_all();
}

void scripted_platform::on_run(std::function<void(const graph_probe&)> hook) {
  std::lock_guard guard(script_->lock);
  script_->run_hook = std::move(hook);
}

void scripted_platform::set_tick(std::int64_t ms) {
  std::lock_guard guard(script_->lock);
  script_->tick = ms;
}

void scripted_platform::advance(std::int64_t ms) {
  std::lock_guard guard(script_->lock);
  script_->tick += ms;
}

std::int64_t scripted_platform::tick_count() {
  std::lock_guard guard(script_->lock);
  return script_->tick;
}

std::size_t scripted_platform::graph_count() const {
  std::lock_guard guard(script_->lock);
  return script_->graphs.size();
}

graph_probe scripted_platform::graph(std::size_t index) const { return graph_probe(script_, index); }

std::optional<graph_probe> scripted_platform::running_graph(device_category category) const {
  std::lock_guard guard(script_->lock);
  // Walks from the newest graph back, so the most recently made matching graph wins.
  for (std::size_t i = script_->graphs.size(); i-- > 0;) {
    const graph_state& g = *script_->graphs[i];
    if (g.running && !g.destroyed && g.source && g.source->category == category)
      return graph_probe(script_, i);
  }
  return std::nullopt;
}

// Counts graphs whose destructor has not run.
std::size_t scripted_platform::live_graph_count() const {
  std::lock_guard guard(script_->lock);
  return static_cast<std::size_t>(std::count_if(script_->graphs.begin(), script_->graphs.end(),
                                                [](const auto& g) { return !g->destroyed; }));
}

std::vector<std::wstring> scripted_platform::bound_paths() const {
  std::lock_guard guard(script_->lock);
  return script_->bound;
}

int scripted_platform::enumerate(device_category category,
                                 std::vector<std::shared_ptr<i_device_moniker>>* devices) {
  std::vector<scripted_device> listed;
  {
    std::lock_guard guard(script_->lock);
    if (int code = script_->code_for(step::enumerate)) return code;
    // The list is copied under the lock and the monikers are made after it is released; each
    // moniker owns its copy, so devices added later do not change it.
    listed = category == device_category::video_input ? script_->video : script_->audio;
  }
  // An empty list returns nothing_found and leaves devices unchanged.
  if (listed.empty()) return nothing_found;
  for (scripted_device& d : listed)
    devices->push_back(std::make_shared<scripted_moniker>(script_, category, std::move(d)));
  return ok;
}

int scripted_platform::create_graph(std::unique_ptr<i_capture_graph>* graph) {
  std::lock_guard guard(script_->lock);
  // A scripted failure leaves *graph untouched and records no graph.
  if (int code = script_->code_for(step::create_graph)) return code;
  // The new graph's index is its place in graphs: the size minus one after the push.
  script_->graphs.push_back(std::make_shared<graph_state>());
  *graph = std::make_unique<scripted_graph>(script_, script_->graphs.back(),
                                            script_->graphs.size() - 1);
  return ok;
}

}  // namespace capture_platform::scripted
