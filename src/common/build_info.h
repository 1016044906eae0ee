// What the program is: the project's version (the one number of
// project(... VERSION) in CMakeLists.txt) and the commit it was built from.
// The build writes both into build_info.cpp from build_info.cpp.in
// (cmake/build_info.cmake), afresh at every build, so that a build at
// another commit names that commit.
//
//   build_version  the version, "1.1.0"
//   build_commit   the commit's short hash ("a46618e"), with "-dirty" when
//                  tracked sources differed from it; for a build from a
//                  source archive (git archive) the commit archived; and
//                  "unknown" outside a git checkout. A word without blanks.
#pragma once

const char* build_version();
const char* build_commit();
