// The window's texts for each side's state and figures, and what each
// library's result codes mean to a user.
#pragma once

#include <QString>

#include "capture_session.h"
#include "watch_session.h"

QString describe(const capture_figures& figures);
QString describe(const watch_figures& figures);
// host_room()'s failure codes.
QString hosting_error(int code);
// play()'s failure codes.
QString playing_error(int code);
