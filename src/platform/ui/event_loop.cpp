/*
 * Wraps Qt's stacked override cursor in an object's lifetime and keeps the turn number that dates
 * cached window frames.
 */
#include "platform/ui/event_loop.h"

#include <QCursor>
#include <QGuiApplication>

namespace fx {

namespace {
std::uint64_t turn = 1;
}  // namespace

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

std::uint64_t loopTurn() { return turn; }
void nextLoopTurn() { ++turn; }

}  // namespace fx
