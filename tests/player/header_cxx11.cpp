// Compiled as C++11 with pedantic errors: the player's public header must
// keep working for hosts built with an older compiler.
#include "vidlark/live_player.h"

static_assert(sizeof(vidlark_play_result) == sizeof(int), "play() returns the codes as ints");
static_assert(sizeof(vidlark_status) == sizeof(int), "on_status() takes the codes as ints");

bool playing(i_live_player& player, const char* url) { return player.play(url) == vidlark_play_ok; }
bool read_failed(int code) { return code == vidlark_status_read_failed; }
