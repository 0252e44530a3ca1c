// The screens the README shows, each a scripted run of the converter on the headless device.
//
//   Scenes   name, caption and key script of each picture
//   Shoot    plays one scene in a child process and hands back the frame it showed
//
// Every scene starts afresh in one fixed directory of example texts (/tmp/umkodier-bilder, its
// name shows in the pictures), laid out and removed again under a lock (/tmp/umkodier-bilder.lock,
// which stays) so that two runs at once wait for each other;
// the settings are the first start's (colour on a colour screen) and the DOS shell's interpreter
// is a script that prints the same lines each time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/video.h"

namespace pictures {

struct Scene {
  std::string Name;     // the picture's file name without ".svg"
  std::string Caption;  // what it shows, for the README
  std::function<void(platform::HeadlessDevice&)> Script;
  // Empty: the picture is the screen as the converter waits when the script is used up.
  // Otherwise the last frame that showed this text (for a window that closes by itself).
  std::string LastFrameShowing;
};

const std::vector<Scene>& Scenes();

// The frame, or nothing with the reason in `error`.
std::optional<platform::VideoFrame> Shoot(const Scene& scene, std::string& error);

}  // namespace pictures
