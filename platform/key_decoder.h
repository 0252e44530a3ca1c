// Terminal bytes -> BIOS key words and mouse events. A pure push parser: bytes and the time they
// arrived go in, events come out; nothing here touches a terminal, so tests feed byte strings.
//
// Understands the CSI and SS3 forms of xterm and its kin (with modifier parameters), the rxvt
// forms (ESC [ 2 ^ / $ and ESC O a..d), the Linux console's ESC [ [ A..E for F1-F5, xterm's
// modifyOtherKeys (CSI 27 ; m ; k ~), the CSI k ; m u form and the kitty keyboard protocol with
// its press and release events, SGR mouse reports (ESC [ < b ; x ; y M/m), focus reports
// (ESC [ I / O), ESC + key as Alt + key, and text in UTF-8 or a one-byte set (Latin-1, Latin-9),
// which becomes CP437 (characters outside the code page are dropped). A bracketed paste's
// characters come marked as pasted: only its first line's printable ones, nothing that acts.
// Only what a key sent becomes a key. String controls (DCS, OSC, APC, PM, SOS: ESC P/]/_/^/X, or
// their C1 bytes, raw or UTF-8 encoded) are swallowed up to their end (ST, BEL for OSC, CAN or SUB,
// or an ESC that starts something else), also across reads; one never ended is given up after
// `kMaxStringBytes` bytes or `kStringIdleMs` without a byte. A sequence longer than `kMaxSequence`
// bytes is swallowed up to its final byte, so the keys never depend on how the bytes were split.
// A lone ESC becomes the Esc key once `kEscTimeoutMs` passed without a following byte; ESC [,
// ESC O and ESC followed by a string introducer left alone that long are Alt + that key (a
// terminal sends a string's first bytes together); any other sequence cut short is dropped.
// Mouse buttons are tracked across reports, so every MouseEvent carries the buttons now held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "platform/device.h"
#include "platform/keys.h"

namespace platform {

inline constexpr int kEscTimeoutMs = 50;
inline constexpr int kStringIdleMs = 500;
inline constexpr std::size_t kMaxStringBytes = 4096;
inline constexpr std::size_t kMaxSequence = 64;
// A bracketed paste types at most one line of this many characters; one whose end marker never
// comes ends after kPasteIdleMs without a byte (everything until then is dropped or typed text).
inline constexpr std::size_t kMaxPastedCharacters = 255;
inline constexpr int kPasteIdleMs = kStringIdleMs;


// How many typed characters every decoder of the process dropped so far for having no CP437 form;
// a caller compares it before and after reading a line to know whether the line is what was typed.
std::uint64_t DroppedCharacters();

class KeyDecoder {
 public:
  // Feeds bytes that arrived at `nowMs`; completed events are appended to `out`.
  void Feed(std::string_view bytes, std::uint64_t nowMs, std::vector<InputEvent>& out);
  // Tells the decoder the time without new bytes: a pending lone ESC becomes Esc after the timeout.
  void Tick(std::uint64_t nowMs, std::vector<InputEvent>& out);
  // True while a partial sequence or a string waits for more bytes (the caller then polls with a
  // timeout of `MsUntilTimeout`).
  bool Pending() const;
  // Milliseconds until `Tick` would complete the pending ESC or give up a string; -1 when
  // nothing waits.
  int MsUntilTimeout(std::uint64_t nowMs) const;
  // True once the terminal answered the kitty keyboard protocol query (CSI ? flags u) since the
  // last call; the call clears it.
  bool TakeKeyboardProtocolAnswer();
  // How typed bytes are read: UTF-8 (also for ASCII), or one byte a character (Latin-1, Latin-9).
  void SetInput(Charset charset) { input_ = charset; }
  // A typed character without a CP437 form comes as the "no glyph" mark (kNoGlyph) instead of
  // being dropped, for a field or a line that shows what was typed; so does a control character
  // inside a pasted line (a tab), which would otherwise join the words on both sides. Counted as
  // dropped either way.
  void SetShowUnmappable(bool show) { showUnmappable_ = show; }
  // The decoder every device reads typed keys with: `input` as the typed set, what has no CP437
  // form shown as the mark, so that a field or a line holds every character typed.
  static KeyDecoder ForTyping(Charset input) {
    KeyDecoder decoder;
    decoder.SetInput(input);
    decoder.SetShowUnmappable(true);
    return decoder;
  }

  // Forgets bytes and sequences not decoded yet, as a fresh decoder would, but a paste in progress
  // stays one (the rest of it is dropped), so that its later bytes never arrive as typed keys.
  void DiscardPending();

  // A bracketed paste in progress (ESC [ 200 ~ ... ESC [ 201 ~).
  struct Paste {
    bool Active = false;
    bool LineDone = false;       // its first line ended: the rest is dropped
    std::size_t Characters = 0;  // typed so far
  };

  // What is being swallowed: nothing, a string control, or an over-long sequence.
  enum class Swallowing : std::uint8_t { kNothing, kString, kOscString, kSequence, kPrivateSequence };

 private:
  std::string pending_;
  std::uint64_t pendingSince_ = 0;  // when the last byte came
  Swallowing swallowing_ = Swallowing::kNothing;
  std::size_t swallowed_ = 0;       // bytes of the string swallowed so far
  std::uint16_t buttonsHeld_ = 0;   // built from the press and release reports
  bool protocolAnswered_ = false;
  Paste paste_;
  Charset input_ = Charset::kUtf8;
  bool showUnmappable_ = false;
};

}  // namespace platform
