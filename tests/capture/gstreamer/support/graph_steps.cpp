/*
 * Builds capture graphs by running their steps one by one, recording the first step that fails and
 * its result, and runs sources into a recording sink for tests. capture_while makes a fresh system
 * platform and sink, builds and runs the graph, waits as the caller asks, stops it and times both
 * the stop and the whole run; capture_for and capture_until differ only in how they wait. The
 * remaining helpers compute arrival rates, list capabilities and find or bind a device by its
 * display name.
 */
#include "graph_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace capture_gst_test {

using namespace capture_platform;

built_graph build_graph(i_capture_platform& platform, std::shared_ptr<i_capture_source> source,
                        std::shared_ptr<i_sample_sink> sink, bool run) {
  built_graph built;
  // Either a result other than ok or a null graph counts as failure here; the later steps fail
  // only on negative results, so a positive status there lets the build go on.
  if ((built.result = platform.create_graph(&built.graph)) != ok || !built.graph) {
    built.failed_step = "create_graph";
    return built;
  }
  i_capture_graph& graph = *built.graph;
  // Steps run in this order and capture the graph, source and sink by reference; "run" yields ok
  // without running when run is false, so a caller gets a connected but idle graph.
  const std::vector<std::pair<const char*, std::function<int()>>> steps{
      {"create_builder", [&] { return graph.create_builder(); }},
      {"bind_builder", [&] { return graph.bind_builder(); }},
      {"add_source", [&] { return graph.add_source(source); }},
      {"query_media_control", [&] { return graph.query_media_control(); }},
      {"find_stream_config", [&] { return graph.find_stream_config(); }},
      {"create_sink", [&] { return graph.create_sink(sink); }},
      {"add_sink", [&] { return graph.add_sink(); }},
      {"connect", [&] { return graph.connect(); }},
      {"run", [&] { return run ? graph.run() : ok; }},
  };
  // Stops at the first negative result, so failed_step names that step and result holds its value;
  // on success result is the last step's.
  for (const auto& [name, step] : steps) {
    built.result = step();
    if (built.result < 0) {
      built.failed_step = name;
      return built;
    }
  }
  return built;
}

namespace {

// Builds and runs a graph of `source`, waits as told while it runs, stops it.
capture_run capture_while(std::shared_ptr<i_capture_source> source, int kept,
                          const std::function<void(recording_sink&)>& wait) {
  capture_run run;
  run.sink = std::make_shared<recording_sink>(kept);
  // A new system platform for every run, independent of any platform the caller holds.
  auto platform = make_system_platform();
  const auto began = std::chrono::steady_clock::now();
  built_graph built = build_graph(*platform, std::move(source), run.sink);
  run.failed_step = built.failed_step;
  // The wait is skipped when a step failed, but stop below still runs on whatever graph was
  // created.
  if (built.failed_step.empty()) wait(*run.sink);
  const auto stopping = std::chrono::steady_clock::now();
  if (built.graph) built.graph->stop();
  const auto stopped = std::chrono::steady_clock::now();
  // stop_time covers the stop call alone; ran covers building through stop, the window expect_rate
  // bounds its count by.
  run.stop_time = std::chrono::duration_cast<std::chrono::milliseconds>(stopped - stopping);
  run.ran = stopped - began;
  // Marked after stop returns, so every sample or failure the sink gets from then on counts as
  // late.
  run.sink->stop_returned();
  return run;
}

}  // namespace

capture_run capture_for(std::shared_ptr<i_capture_source> source, std::chrono::milliseconds duration,
                        int kept) {
  return capture_while(std::move(source), kept,
                       [&](recording_sink&) { std::this_thread::sleep_for(duration); });
}

// Returns when the count is reached or the limit passes; which one happened is left to the caller
// to see in the samples.
capture_run capture_until(std::shared_ptr<i_capture_source> source, int count,
                          std::chrono::milliseconds limit, int kept) {
  return capture_while(std::move(source), kept,
                       [&](recording_sink& sink) { sink.wait_for_samples(count, limit); });
}

double arrival_rate(const std::vector<received_sample>& samples) {
  if (samples.size() < 2) return 0.0;
  const std::chrono::duration<double> span = samples.back().arrival - samples.front().arrival;
  // Intervals over time, e.g. 31 samples whose arrivals span 1.0 s give 30 per second; fewer than
  // two samples or a zero span give 0.
  return span.count() > 0.0 ? (samples.size() - 1) / span.count() : 0.0;
}

std::vector<media_type> capabilities_of(i_capture_source& source) {
  int count = 0;
  if (source.capability_count(&count) != ok) return {};
  // A negative count gives an empty vector, and any capability that fails to read empties the
  // whole result rather than leaving part of it.
  std::vector<media_type> capabilities(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i)
    if (source.capability(i, &capabilities[static_cast<std::size_t>(i)]) != ok) return {};
  return capabilities;
}

void expect_rate(const capture_run& run, double rate) {
  const std::vector<received_sample> samples = run.sink->samples();
  // One sample at the start, and one that was on its way when the count was reached.
  EXPECT_LE(static_cast<double>(samples.size()), rate * run.ran.count() + 2.0)
      << samples.size() << " samples in " << run.ran.count() << " s";
  // E.g. rate 30 over a 1.2 s run allows at most 38 samples, and arrivals must come at 15 per
  // second or faster.
  EXPECT_GE(arrival_rate(samples), rate / 2) << samples.size() << " samples";
}

std::shared_ptr<i_device_moniker> find_device(i_capture_platform& platform,
                                              device_category category, const std::wstring& path) {
  std::vector<std::shared_ptr<i_device_moniker>> devices;
  if (platform.enumerate(category, &devices) != ok) return nullptr;
  for (const auto& device : devices) {
    std::wstring name;
    // Devices whose display name cannot be read are skipped; the first whose path matches wins.
    if (device->display_name(&name) == ok && name == path) return device;
  }
  return nullptr;
}

std::shared_ptr<i_capture_source> bind_device(i_capture_platform& platform,
                                              device_category category, const std::wstring& path) {
  auto device = find_device(platform, category, path);
  std::shared_ptr<i_capture_source> source;
  if (!device || device->bind(&source) != ok) return nullptr;
  return source;
}

}  // namespace capture_gst_test
