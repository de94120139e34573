// The window's texts for each side's state and figures.
#pragma once

#include <QString>

#include "capture_session.h"
#include "watch_session.h"

QString describe(const capture_figures& figures);
QString describe(const watch_figures& figures);
