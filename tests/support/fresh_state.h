// Every test starts on a fresh machine, whatever ran before it in the same process (a shuffled
// run, or a whole test program at once): before each test a listener runs the resets of every
// concern the program links. The resets themselves live with the state they put back (the
// keyboard's in keyboard.cpp, the menus' in menus.cpp); each layer names its own here:
//   fresh_state.cpp    the platform: device, video, keyboard and input pump, mouse, terminal,
//                      current directories, injected write errors
//   toolkit_state.cpp  the toolkit: windows and memory hook, menus and key hook, colours, help,
//                      line editor, file mask, mouse driver flag (only in programs that link it)
// A fixture's SetUp then builds what its tests need on top.
#pragma once

namespace test_support {

using Reset = void (*)();
// Adds `reset` to those run before every test; for a layer's static initializer. Returns true.
bool ResetBeforeEveryTest(Reset reset);

}  // namespace test_support
