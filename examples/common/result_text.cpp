/*
 * Maps castbay room results and vidlark play results to the sentences the example hosts show, each
 * through a switch whose default covers any code not listed.
 */
#include "result_text.h"

#include "castbay/live_av_capture.h"
#include "vidlark/live_player.h"

const char* room_result_text(int code) {
  // Each text is a string literal, so the pointer stays valid for the whole program and is never
  // freed by the caller.
  switch (code) {
    case castbay_room_video_start_failed: return "the camera would not start";
    case castbay_room_audio_start_failed: return "the microphone would not start";
    case castbay_room_video_open_failed: return "the camera cannot be opened";
    case castbay_room_audio_open_failed: return "the microphone cannot be opened";
    case castbay_room_publisher_open_failed:
      return "the room cannot be published (server unreachable or refusing, not rtmp://, or a device without a format to encode)";
    case castbay_room_nothing_enabled: return "nothing to capture";
    case castbay_room_no_thread: return "the system gave no thread for the room";
    case castbay_room_server_unverified:
      return "the server's certificate failed the check (see the log for why; --ca-file or --insecure)";
    default: return "hosting failed";
  }
}

const char* play_result_text(int code) {
  switch (code) {
    // The player gives this one code for several connection failures, so the text lists each
    // possible cause.
    case vidlark_play_connect_failed:
      return "cannot connect to the stream (refused, unreachable, no answer, nobody publishes it, or its TLS certificate failed the check)";
    case vidlark_play_no_stream_info: return "connected, but the stream information cannot be read";
    case vidlark_play_no_streams: return "connected, but the stream holds no streams";
    case vidlark_play_no_thread: return "the system gave no thread for the playback";
    default: return "play failed";
  }
}
