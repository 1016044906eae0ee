// Picture download: the get and getall commands and the routine both use.
//
// Both change the camera to the picture directory first. download_picture
// reads one camera file whole into cam_image, and only then creates the local
// file (mode "wb") and writes the data in one block; in jpeg mode a local name
// ending in ".PMP" (any case) ends in ".JPG" instead, and data that begins
// with the picture header 0x10 0x12 is written without it ("head = N" shows
// its length). Every successful open is followed by exactly one close
// request. getall downloads only entries ending in upper-case ".PMP", and
// never one whose name would leave the current folder.
//
//   get_one_picture   the get command: one camera name, optional local name
//   get_all_pictures  the getall command: every picture of the directory
//   download_picture  one camera file to one local file
//
// Results: download_picture returns STATUS_IO when the camera file cannot be
// opened or read, 0 otherwise (also when the local file fails, which prints
// a message and leaves no file behind). The commands return nothing.
#pragma once

#include "common/status.h"

constexpr char APP_PICTURE_DIRECTORY[] = "/PIC_CAM/PIC00000";

Status download_picture(const char* camera_name, const char* local_name, int jpeg_mode);
void get_one_picture(const char* camera_name, const char* local_name, int jpeg_mode);
void get_all_pictures(int jpeg_mode);
