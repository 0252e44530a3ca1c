// The mouse driver (INT 33h): reset, show/hide counter, position in pixels and buttons.
// Positions count as on the 640x200 text screen: column c, row r gives ((c-1)*8, (r-1)*8).
// The terminal draws its own pointer, so show and hide only keep the driver's counter.
#pragma once

#include <cstdint>

namespace platform {

// Function 0: true (AX = FFFFh) when the device can report a mouse. Resets counter and buttons.
bool MouseReset();
void MouseShowPointer();   // function 1: counter + 1 (never above 0)
void MouseHidePointer();   // function 2: counter - 1
int MousePointerCounter(); // 0 = shown, below 0 = hidden
// Function 3: buttons (bit 0 left, bit 1 right, bit 2 middle) and the position in pixels.
// Drains pending mouse events from the device first; all buttons are released on focus loss.
void MouseStatus(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y);
// The wheel, as drivers with a wheel report it beside function 3: the steps it turned in the
// events function 3 has reported so far (negative up, positive down), cleared by reading them.
int MouseWheelSteps();

// Reports wait behind the last one given to a program that asked a moment ago: it reads the mouse
// in its loop and sees them at its next report, so the keyboard's idle wait must not sleep first.
bool MouseReportsWaiting();

// What the input pump met (input.h), taken in at each status report: a mouse event (with its
// wheel step), a focus loss.
void MouseTakeEvent(int column, int row, std::uint16_t buttons, int wheel = 0);
void MouseReleaseAll();
void ResetMouse();

}  // namespace platform
