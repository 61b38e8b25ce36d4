// The files of the picture preview. A full picture is pulled into a folder of its own per
// phone and picture (the data folder's "preview/<serial>/<id>/"), so two phones' pictures of
// the same name or id never meet. The pulled file is never changed: a picture that must be
// turned to stand upright is shown from a turned copy beside the pulled files.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// The data folder's "preview/<serial>/" (created); characters of the serial that could leave
// the folder become '_'.
std::wstring PreviewDeviceFolder(const std::wstring& serial);
// The folder a picture is pulled into: device folder + "<id>/" (created).
std::wstring PreviewFolderOf(const std::wstring& device_folder, plat::INT64 id);
// The file a pull of data_path makes in folder (the phone file's own name), or empty when
// that name cannot be a file there.
std::wstring PreviewFileOf(const std::wstring& folder, const std::wstring& data_path);
// The file is there and not smaller than expected. Its size is read without opening it.
bool IsPreviewFileComplete(const std::wstring& path, plat::INT64 expected);

// The size of the picture in a file; false when it cannot be decoded.
bool MeasurePicture(const std::wstring& path, int* width, int* height);
// The picture to show for a pulled file turned by rotation degrees: the file itself when it
// needs no turn, else a turned copy ("upright/<id>-<rotation>.jpg" of the device folder),
// made when it is not there yet. Empty when the turn cannot be made.
std::wstring UprightPicture(const std::wstring& device_folder, plat::INT64 id, const std::wstring& pulled,
                            int rotation);
// The thumbnail file to show for a picture turned by rotation degrees, as its preview is: a
// turned copy made beside it ("upright/<id>-<rotation>.jpg" of its folder), or the thumbnail
// itself when it needs no turn or the turn cannot be made.
std::wstring UprightThumbnail(const std::wstring& thumb, plat::INT64 id, int rotation);
// Forgets the turned copies of a picture (its pulled file is about to change).
void ForgetUprightPicture(const std::wstring& device_folder, plat::INT64 id);
