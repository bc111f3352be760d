// Kit movies: a movie file (".ogv", ".mp4", ".avi", ".mpg") loaded with LoadImageFile plays on
// that image; its sub-images share its pixels and follow every frame, and its sound joins the
// mix. The kit clock times the movie; frames are brought up to date in PumpWindowMessages. Every
// call takes the movie's image or any sub-image of it; the kit never loops a movie by itself.
#pragma once

#include <cstdint>

namespace kit {

// The slowest and fastest play rates.
constexpr double kMinMovieSpeed = 1.0 / 64.0;
constexpr double kMaxMovieSpeed = 16.0;

// Starts or resumes the movie; -1 when the image carries no movie, else 0. A movie at its end
// stays there (the next query reports it stopped). The last two arguments are accepted as given.
int PlayImageMovie(int image, int playType = 1, int flags = 0);
// Holds the movie at its position; 0, -1 without a movie.
int PauseImageMovie(int image, int flags = 0);
// Moves to a time in milliseconds (clamped to 0..length); the image shows that frame from the
// next pump (at the length, the last frame). 0, -1 without a movie.
int SeekImageMovie(int image, int64_t milliseconds);
// Brings the image up to the frame of the movie's position at once, decoding on the calling
// thread, instead of at the next pump (a movie made anew and sought shows that frame in the
// frame drawn next); 0, -1 without a movie.
int ShowImageMovieFrame(int image);
// Sets the play rate (1.0 normal), clamped to kMinMovieSpeed..kMaxMovieSpeed; -1 without a movie
// or for a rate of 0 or below.
int SetImageMovieSpeed(int image, double rate);
// Sets the volume: hundredths of a decibel below full, 10000 full, 0 or below silent. 0, -1
// without a movie.
int SetImageMovieVolume(int volume, int image);
// The position in milliseconds (at most the length), -1 without a movie.
int64_t GetImageMoviePosition(int image);
// 1 while the movie plays, 0 when paused or ended, -1 without a movie.
int IsImageMoviePlaying(int image);
// Microseconds per frame, -1 without a movie.
int64_t GetImageMovieFrameTime(int image);
// The movie's frame count, -1 without a movie.
int64_t GetImageMovieValue(int image);

// The gain of a movie volume: 10^((volume - 10000) / 2000), 0 at 0 and below, 1 at 10000 and
// above.
double MovieVolumeGain(int volume);

}  // namespace kit
