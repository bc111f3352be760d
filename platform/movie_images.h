// Inside the kit: the movies behind images, for the image calls and the message pump. Not for
// the engine.
#pragma once

#include <cstdint>
#include <string>

namespace kit::movie {

// True for names ending in ".avi", ".mp4", ".mpg" or ".ogv" in any letter case.
bool IsMovieName(const std::string& path);
// Opens a movie file as a new image showing its first frame, paused at 0; -1 when the file has
// no video that can be decoded.
int LoadMovieImage(const std::string& path);
// True when the handle is the image a movie was loaded on.
bool IsMovieImage(int image);
// Stops and frees the movie loaded on this image, if any (its sub-images keep the last frame).
void ForgetMovieImage(int image);
// Stops and frees every movie.
void ForgetAllMovies();
// Brings every movie's frame and sound up to the kit clock.
void PumpMovies();
// Who decodes: -1 the worker thread with a window and the pump headless (the default), 0 always
// the pump, 1 always the worker.
void SetMovieWorker(int mode);
// The number of movies open.
int OpenMovieCount();
// The kit clock (microseconds) that the worker's last finished pass decoded every movie up to:
// from then on each holds the frame due and its sound a little ahead. -1 while no worker runs
// or before its first pass.
int64_t WorkerCaughtUpTo();
// How many times a movie's sound has been started anew (a seek, a pause or play, a change of
// speed, sound found off the clock), every movie counted, since the program started.
int64_t MovieSoundRestarts();

}  // namespace kit::movie
