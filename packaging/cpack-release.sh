#!/bin/sh
# cpack as the release files are made with it, whoever runs it and from
# whatever environment: the build writes this file as cpack-release at the
# top of its folder, for scripts/package and the package tests.
#   umask 022   CPack gives the members of the .deb (debian-binary and the
#               two tar archives) and the folders it makes for the package
#               the modes the umask leaves them
#   TZ=UTC0     a zip entry's DOS date and time are local time: UTC makes
#               them SOURCE_DATE_EPOCH's own
#   fakeroot    a zip entry names the owner of the file it was made from;
#               under fakeroot, where it is installed, that is root for
#               every user, as it is for the Debian package
# Usage: cpack-release [cpack argument ...]
umask 022
TZ=UTC0
export TZ
if [ "$(id -u)" -ne 0 ] && command -v fakeroot >/dev/null; then
  exec fakeroot "@CMAKE_CPACK_COMMAND@" "$@"
fi
exec "@CMAKE_CPACK_COMMAND@" "$@"
