// The console of the command-line programs: text at the cursor on the controlling terminal
// (/dev/tty, never standard output), as DOS console output and the BIOS keyboard give it.
//
// Output is CP437 in the locale's character set (charset.h): BEL, CR, LF and BS act; every other
// control byte shows as its glyph; a line end is written once where the terminal adds the CR to
// each LF itself. The cursor column is tracked for "new line if needed". Input is read a key at a
// time without echo, or as a line ended by Enter with echo. The terminal stays on its normal
// screen. A terminal that cannot place the cursor (TERM=dumb, unset, unknown) gets text only: no
// colour, clearing, cursor movement or mode. Bracketed paste is on while the console is open; a
// pasted line is typed text for `ReadLine` only, never a key for `ReadKey`. The terminal itself
// belongs to tty.h: its modes are restored at every exit, on every signal that ends the program and
// at a stop, and come back after a continue; a program's own ending for a signal is
// tty::ExitOnSignal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::console {

// False when there is no terminal; the caller says so on standard error and ends without acting.
// From `Open` to `Close` the terminal reads keys one at a time without echo, and Ctrl-C is the key
// 03h rather than a signal; its output modes are left as they are.
[[nodiscard]] bool Open();
[[nodiscard]] bool OpenDevice(const char* terminalPath);  // Open on another terminal than /dev/tty (tests)
// For a program that works also without a terminal (from cron, in a pipeline): the text goes to
// standard error, lines ended by LF, without colours, bell or cursor movement; no key ever comes
// (`ReadKey` reads Esc). `IsOpen` stays false.
void OpenWithoutTerminal();
void Close();  // restores the terminal; also run at exit and on signals
bool IsOpen();  // a terminal is there
// Hands the terminal to a child program in its normal modes, and takes it back (EXEC uses these);
// taking it back also ends what a child left on: the alternate screen, a hidden cursor, colours,
// application keypad, mouse, paste and focus reporting.
void Suspend();
void Resume();

void Write(std::string_view cp437);
// Text whose every byte shows as its glyph: BEL, CR, LF and BS too, so that nothing in it moves
// the cursor or acts on the terminal (text from outside the program).
void WriteGlyphs(std::string_view cp437);
void WriteLine(std::string_view cp437 = {});  // text, then CR LF
void NewLineIfNeeded();                        // ends the line unless the cursor is in column 1
int CursorColumn();                            // 1-based
// Foreground bits 0-3, background 4-6, bit 7 blink, as on the PC; 07h is the terminal's own
// normal colours, and they are put back at `Close` when a program changed them. A black background
// is the terminal's own one (a light terminal shows no black bar), bright white on it the
// terminal's own foreground in bold. With NO_COLOR set: no colour, only bold (bit 3), reverse
// (black on light grey), underline (blue on black) and blink, as a monochrome screen shows them.
void SetColour(std::uint8_t attribute);
void ClearScreen();
void ClearToEndOfLine();
void CursorToLineAbove();                      // column 1 of the line above
void Bell();

// A line ended by Enter, echoed as typed (Backspace erases); the line without the Enter, in CP437.
// A typed character without a CP437 form is read and echoed as kNoGlyph (¿), where it was typed.
std::string ReadLine();
// One key without echo, as the BIOS gives it: an ordinary key is its character; an extended key
// gives 0 first and its scan code at the next call. Waits idle until a key is there. When the
// terminal has gone (end of input, hang-up) every key reads as Esc (1Bh), and `ReadLine` gives
// what was typed so far, so that no program takes a vanished user for a "yes".
std::uint8_t ReadKey();
bool KeyPressed();       // a key (or the second half of an extended key) is waiting
void DiscardTypeAhead(); // drops keys typed ahead, the half of an extended key included

}  // namespace platform::console
