// The program's version and its authors' copyright line, shown by the banners.
#pragma once

constexpr const char* kMgVersion = "1.0";
constexpr const char* kMgCopyright = "Copyright (C) 2026 the Marrowgate for Linux developers";
