// Picture download: the get and getall commands and the routine both use.
//
// Both change the camera to the picture directory first; get goes on after a
// change that failed, with the name the user gave. download_picture reads one
// camera file whole into cam_image, and only then writes the data to the
// local file in one block; in jpeg mode a local name ending in ".PMP" (any
// case) ends in ".JPG" instead, and data that begins with the picture header
// 0x10 0x12 is written without it ("head = N" shows its length). Every
// successful open is followed by exactly one close request. getall downloads
// only entries ending in upper-case ".PMP", and never one whose name would
// leave the current folder; it ends by counting the pictures it did not save,
// if any. A picture that is not saved always says so: a camera file that does
// not open or does not arrive has its message, as has a local file that
// cannot be written (the save never destroys a file: save.h). A camera that
// refuses the open (a status byte other than 0) and then sends no byte has no
// picture to save: that is told as a file that did not open. getall walks the
// directory as walk.h does, each picture's requests between two of the
// walk's, but only when the camera took the change of directory (otherwise
// the cd message is followed by the walk message alone), and tells a walk
// that ended before the end of the directory (a failed request, a reply that
// does not belong, a name given again, the most names a walk gives) before
// its count. With skip_existing (-N) a picture whose local file is there
// already and not empty is compared with the camera's before it is
// downloaded: the camera file is opened and its first block read, and when
// the local file begins with what the save would write of that block (in jpeg
// mode without the header), the picture counts as saved: it is skipped with
// its message and the camera file closed, no further block read. Otherwise (a
// shorter or another file, or a block that cannot tell, such as a header
// running past it) the picture is said to differ and is downloaded, going on
// from the block read. No picture is downloaded whose local name the tool or
// the file system cannot hold (longer than the name buffer, or a component
// longer than its folder takes: save.h): that name is refused with its
// message before the open request, and counts as not saved.
//
//   get_one_picture     the get command: one camera name, optional local name
//   get_all_pictures    the getall command: every picture of the directory
//   download_picture    one camera file to one local file
//   is_picture_name     whether getall takes a camera name for a picture:
//                       it ends in ".PMP", upper case
//   name_leaves_folder  whether a camera name would put its file outside the
//                       current folder: a "/" or "\" in it, and under the
//                       Windows rules also a ":", a device name (CON, PRN,
//                       AUX, NUL, COM1-9, LPT1-9, with or without an
//                       extension, in any case) or a dot or blank at its end
//
// Results: download_picture returns 0 when the picture is in its local file
// (saved now, or found there with skip_existing), STATUS_IO when it is not
// (the camera file could not be opened or read, or the local file could not
// be written). The commands return nothing; is_picture_name answers true or
// false.
#pragma once

#include "common/platform.h"
#include "common/status.h"

constexpr char APP_PICTURE_DIRECTORY[] = "/PIC_CAM/PIC00000";

Status download_picture(const char* camera_name, const char* local_name, int jpeg_mode,
                        int skip_existing);
void get_one_picture(const char* camera_name, const char* local_name, int jpeg_mode,
                     int skip_existing);
void get_all_pictures(int jpeg_mode, int skip_existing);
bool is_picture_name(const char* name);
bool name_leaves_folder(const char* name, PlatformRules rules);
