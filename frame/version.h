// The program's version and its authors' copyright line, shown by the banners.
#pragma once

constexpr const char* kMgVersion = "1.0";
constexpr const char* kMgCopyright = "Copyright (C) 2026 the Marrowgate for Linux developers";

// The package version that --version shows, set by the build from the project's version.
#ifndef MG_PACKAGE_VERSION
#define MG_PACKAGE_VERSION "0.0.0"
#endif
constexpr const char* kMgPackageVersion = MG_PACKAGE_VERSION;
