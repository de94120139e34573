// What the libraries' result codes mean, in the words every example host
// shows its user.
#pragma once

// i_live_av_capture::host_room()'s failures (castbay_room_result); an
// unknown code gives "hosting failed".
const char* room_result_text(int code);
// i_live_player::play()'s failures (vidlark_play_result); an unknown code
// gives "play failed".
const char* play_result_text(int code);
