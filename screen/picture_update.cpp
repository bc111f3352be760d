// One frame of a picture: the queued operations that fall due, the text's reveal, the effects'
// counts, the pattern animation, the movie, then the change or the erase fade.
#include <algorithm>
#include <cstdlib>

#include "base/process_globals.h"
#include "interpreter/event_interpreter.h"
#include "platform/movie.h"
#include "screen/picture.h"
#include "screen/picture_math.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

// A shake count from this value on alternates for ever.
constexpr int32_t kEndlessShake = 100000;

// Entry e's int at position i, 0 past its end (a damaged entry does what its zeros say).
int32_t At(const std::vector<int32_t>& e, std::size_t i) { return i < e.size() ? e[i] : 0; }

// Counts a remaining count down; true when it has just run out.
bool CountDown(int32_t& remaining) {
  if (remaining <= 0) return false;
  return --remaining <= 0;
}

}  // namespace

void Picture::RunQueued(const std::vector<int32_t>& e, const std::vector<std::string>& strings) {
  const std::string name = strings.empty() ? std::string() : strings[0];
  auto p = [&](std::size_t i) { return At(e, i + 2); };
  switch (At(e, 1)) {
    case kQueuedShowFile:
    case kQueuedShowShape:
      ShowFile(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8), p(9), p(10), p(11), p(12), 0,
               p(13), At(e, 1), name);
      break;
    case kQueuedShowText:
      ShowText(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8), p(9), p(10), 0, p(11), name);
      break;
    case kQueuedShowFourCorners:
      ShowFourCorners(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8), p(9), p(10), p(11),
                      p(12), p(13), p(14), p(15), p(16), p(17), p(18), 0, p(19),
                      kQueuedShowFourCorners, name);
      break;
    case kQueuedMove:
      Move(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8), p(9), 0, p(10) != 0);
      break;
    case kQueuedMoveFourCorners:
      MoveFourCorners(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8), p(9), p(10), p(11),
                      p(12), p(13), p(14), p(15), 0, p(16) != 0);
      break;
    case kQueuedErase: BeginErase(p(0), 0, p(1)); break;
    default: break;
  }
}

void Picture::Update() {
  // The queue is looked at afresh at every step: an operation carried out may change it.
  for (std::size_t i = 0; i < QueuedInts.size();) {
    if (!QueuedInts[i].empty() && QueuedInts[i][0] > 0) {
      QueuedInts[i][0] -= FrameUnit;
      ++i;
      continue;
    }
    const std::vector<int32_t> entry = std::move(QueuedInts[i]);
    const std::vector<std::string> strings = std::move(QueuedStrings[i]);
    RemoveQueued(i);
    RunQueued(entry, strings);
    if (TestPlayFlag && DebugWindowOpen >= 1 && strings.size() > 1 && !strings[1].empty()) {
      AppendDebugWindowLine(strings[1]);
    }
  }

  if (IsText) TextPart.Advance();

  for (int32_t* remaining : {&FlashRemaining, &PulseFlashRemaining, &ToneRemaining,
                             &ShiftRemaining}) {
    if (*remaining > 0) --*remaining;
  }
  if (ShakeCount > 0 && --ShakeCounter <= 0) {
    if (ShakeCount >= kEndlessShake && ShakeCount % 2 == 0) ShakeCount += 2;
    --ShakeCount;
    ShakeCounter = ShakeHalfPeriod * 2;
  }
  if (CountDown(PointZoomRemaining)) PointZoomOrigin = PointZoom;
  if (BlinkFrames > 0) {
    if (BlinkMode == 0) BlinkCounter = (BlinkCounter + 1) % (2 * BlinkFrames);
    if (BlinkMode == 1) BlinkCounter = (BlinkCounter + 1) % BlinkFrames;
  }
  if (PulseZoomHalf > 0 && --PulseZoomCounter <= -PulseZoomPause) {
    PulseZoomCounter = PulseZoomHalf * 2;
  }
  StepAnimation();

  LocalShiftActive = 1;
  if (LocalShiftRemaining > 0) {
    if (CountDown(LocalShiftRemaining)) {
      LocalShiftXOrigin = LocalShiftX;
      LocalShiftYOrigin = LocalShiftY;
    }
  } else if (LocalShiftX == 0 && LocalShiftY == 0) {
    LocalShiftActive = 0;
  }
  ExtraZoomActive = 1;
  if (ExtraZoomRemaining > 0) {
    if (CountDown(ExtraZoomRemaining)) {
      ExtraZoomXOrigin = ExtraZoomX;
      ExtraZoomYOrigin = ExtraZoomY;
    }
  } else if (ExtraZoomX == 100 && ExtraZoomY == 100) {
    ExtraZoomActive = 0;
  }
  ExtraAngleActive = 1;
  if (CountDown(ExtraAngleRemaining)) ExtraAngleOrigin = ExtraAngle;
  if (CountDown(ExtraOpacityRemaining)) ExtraOpacityOrigin = ExtraOpacity;
  if (ExtraAngleRemaining == 0 && ExtraOpacityRemaining == 0 && ExtraAngle == 0 &&
      ExtraOpacity == 0) {
    ExtraAngleActive = 0;
  }

  UpdateMovie();

  if (!Erasing) {
    CountDownMove();
    return;
  }
  Remaining -= FrameUnit;
  // A record erased at once is freed already and keeps its name cached: a copy onto its number
  // shows the same image.
  if (Remaining <= 0 && !Freed) Erase();
}

void Picture::StepAnimation() {
  if (AnimationInterval <= 0 || --AnimationCountdown != 0) return;
  const int32_t span = AnimationLast - AnimationFirst;
  const int32_t s = span / std::max(std::abs(span), 1);
  switch (AnimationMode) {
    case 0:
      if (AnimationPattern == AnimationLast) {
        AnimationInterval = 0;
        return;
      }
      AnimationCountdown = AnimationInterval;
      AnimationPattern += s;
      Pattern = AnimationPattern;
      return;
    case 1:
      AnimationCountdown = AnimationInterval;
      AnimationPattern = AnimationPattern == AnimationLast ? AnimationFirst : AnimationPattern + s;
      return;
    case 2:
      AnimationCountdown = AnimationInterval;
      if (AnimationPattern == AnimationLast) {
        AnimationMode = -2;
        AnimationPattern -= s;
      } else {
        AnimationPattern += s;
      }
      return;
    case -2:
      AnimationCountdown = AnimationInterval;
      if (AnimationPattern == AnimationFirst) {
        AnimationMode = 2;
        AnimationPattern += s;
      } else {
        AnimationPattern -= s;
      }
      return;
    default: return;
  }
}

void Picture::UpdateMovie() {
  if (MovieRestorePending == 1) {
    MovieRestorePending = 0;
    kit::SeekImageMovie(ImageHandle, MoviePosition);
    kit::SetImageMovieSpeed(ImageHandle, MovieSpeed * 0.01);
    kit::SetImageMovieVolume(
        picture_math::MovieVolume(MovieVolume, TheSystemState.BgmVolumeCorrection), ImageHandle);
    if (MoviePlaying == 1) {
      kit::PlayImageMovie(ImageHandle, 1, 0);
    } else {
      kit::PauseImageMovie(ImageHandle, 0);
    }
    // The image was made anew (a load, a change of the screen mode) and shows the movie's first
    // frame: the frame drawn now shows the one at the restored position.
    kit::ShowImageMovieFrame(ImageHandle);
  }
  if (!IsMovie) return;
  const int32_t wasPlaying = MoviePlaying;
  MoviePosition = static_cast<int32_t>(kit::GetImageMoviePosition(ImageHandle));
  MoviePlaying = kit::IsImageMoviePlaying(ImageHandle);
  if (MovieLoop == 1 && wasPlaying == 1 && MoviePlaying == 0) {
    kit::SeekImageMovie(ImageHandle, 0);
    MoviePosition = 0;
    kit::PlayImageMovie(ImageHandle, 1, 0);
    MoviePlaying = 1;
  }
}
