// Result codes shared by every layer below the command line.
//
// Every operation of the port, link and camera layers returns an int: zero or
// a positive value is success (a length, a status byte from the camera), a
// negative value is one of the codes below. Callers test results by sign and
// pass codes upwards unchanged unless their own header says otherwise.
//
//   STATUS_IO               a port read or write failed or timed out
//   STATUS_TOO_LONG         a frame or request does not fit its buffer
//   STATUS_RETRIES          a retry budget ran out
//   STATUS_UNKNOWN_CODE     the camera sent an odd control code of no meaning
//   STATUS_NOT_INITIALISED  the port module was not initialised
//   STATUS_NOT_OPEN         the port was not open
//   STATUS_TOO_LARGE        a camera file is larger than the buffer for it
//   STATUS_NO_ENTRY         the camera reports no (further) directory entry
//   STATUS_WRONG_REPLY      the reply does not belong to the request
//
// A directory walk ends at STATUS_NO_ENTRY when it has read the directory to
// its end; every other code ends it part-way.
#pragma once

using Status = int;

constexpr Status STATUS_OK = 0;
constexpr Status STATUS_IO = -1;
constexpr Status STATUS_TOO_LONG = -2;
constexpr Status STATUS_RETRIES = -3;
constexpr Status STATUS_UNKNOWN_CODE = -4;
constexpr Status STATUS_NOT_INITIALISED = -5;
constexpr Status STATUS_NOT_OPEN = -6;
constexpr Status STATUS_TOO_LARGE = -7;
constexpr Status STATUS_NO_ENTRY = -8;
constexpr Status STATUS_WRONG_REPLY = -100;
