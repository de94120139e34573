// The window's texts for each side's state and figures: what there is now,
// in words (no fields for a format not yet known, counts with their
// plurals).
#pragma once

#include <QString>

#include <chrono>

#include "capture_session.h"
#include "watch_session.h"

// "1 camera", "2 cameras".
QString counted(std::uint64_t n, const QString& one, const QString& more = QString());
QString describe_devices(qsizetype cameras, qsizetype microphones);
QString describe(const capture_figures& figures);
// Times since a moment (offline, no pictures) are counted up to `now`, so
// that they go on while the player's thread is busy reconnecting.
QString describe(const watch_figures& figures,
                 watch_figures::clock::time_point now = watch_figures::clock::now());
