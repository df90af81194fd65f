// WindowPresenter: the hand-over of finished frames from the frame loop to the window thread.
//
// Provides: SubmitFrame (KitDisplay::Flip's side: the 240 x 320 RGB565 frame is copied under a
// lock and the window thread is woken), TakeNewFrame (the window thread's side: the frame to
// upload, when one arrived since the last take), the last frame for screenshots, and a count of
// submitted frames. No allocation: the frame copies live in fixed buffers.
#pragma once

#include <cstdint>

namespace WindowPresenter {

constexpr int32_t kFramePixels = 240 * 320;

// Copies a finished frame (`pitch` pixels from one row to the next) and wakes the window thread.
void SubmitFrame(const uint16_t* pixels, int32_t pitch);
// Window thread: copies the newest frame into `out` when one arrived since the last take.
bool TakeNewFrame(uint16_t* out);
// The last submitted frame; false when none was submitted since the last Reset.
bool CopyLastFrame(uint16_t* out);
// Writes the last submitted frame as a 240 x 320 PNG file; false when there is none or the file
// cannot be written.
bool SaveLastFramePng(const char* path);
// Frames submitted since the last Reset.
uint32_t SubmittedCount();
// Forgets the last frame (a new window starts black).
void Reset();

}  // namespace WindowPresenter
