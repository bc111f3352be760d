#include "map/save_file_cache.h"

// Least form: the saves' own work gives the cache its members (nothing is cached yet).
SaveFileCache SaveCache;
