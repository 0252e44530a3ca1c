// The input pump: the one place that takes events from the attached device. It hands them on, in
// the order they came, to the two drivers that read them: keys and the Alt key's own presses and
// releases to the keyboard (keyboard.h), mouse reports to the mouse driver (mouse.h), and a loss of
// focus to both (every button and the Alt key are let go in another window). Each driver empties
// its own stream when it is asked, whichever of them pumped.
//
//   Pump                     one batch from the device, the first fetch waiting up to a timeout
//   KeyStream, MouseStream   what the pump met for each driver, oldest first
//   HeldButtons              the buttons of the last mouse report met (0 after a focus loss)
//   Fetched                  events fetched so far, so a driver can tell whether anything came
//   DiscardKeyEvents         everything the device holds, keys dropped, the rest handed on
//   ResetInput               nothing pending, nothing held (tests)
#pragma once

#include <cstdint>
#include <deque>

#include "platform/device.h"

namespace platform::input {

// Fetches what the device holds until it runs dry or an event ends the batch: a key with Alt, the
// Alt key itself, or a change of the mouse buttons, so that keys and clicks are seen in the order
// they came. Only the first fetch may wait `timeoutMs`. True when anything came.
bool Pump(int timeoutMs);

std::deque<InputEvent>& KeyStream();    // KeyEvent and AltKeyEvent
std::deque<InputEvent>& MouseStream();  // MouseEvent and FocusLostEvent
std::uint16_t HeldButtons();
std::uint64_t Fetched();

// Empties the device (a bounded number of events, should it never run dry): keys are dropped,
// the Alt key's changes, mouse reports and focus loss go to their streams as `Pump` sends them.
void DiscardKeyEvents();

void ResetInput();

}  // namespace platform::input
