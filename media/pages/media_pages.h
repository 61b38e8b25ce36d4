// The pages of the four media tabs, made by their own files so the manager needs nothing of
// their classes.
#pragma once

#include <memory>

#include "media/pages/file_manager_base.h"

// The picture page of the camera tab (type 0) or of the pictures tab (type 1).
std::unique_ptr<CFileManagerBase> MakePicturePage(int type);
std::unique_ptr<CFileManagerBase> MakeMusicPage();
std::unique_ptr<CFileManagerBase> MakeVideoPage();
