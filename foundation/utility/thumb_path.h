// Where the thumbnails of the phone's media lie on the PC. Both programs name them the same
// way: the services program writes them, the GUI's media lists point at them.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// The thumbnail folder of one phone: the data folder's "thumb/" + a sub-folder named after
// the serial number (created when missing), so two phones never share thumbnails. The
// serial comes from the device: characters that could leave the folder become '_'.
std::wstring ThumbFolderOfDevice(const std::wstring& serial);

// folder + "%ld.jpg" of the media id's low 32 bits, signed, as the agent's thumbnail list and
// the media lists both key thumbnails.
std::wstring ThumbFilePath(const std::wstring& folder, plat::INT64 media_id);
