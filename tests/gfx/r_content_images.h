#pragma once
// The default content with the material system on a recording texture device that reads images
// through the file system; all of it goes again at the end of the case.
#include <memory>
#include <string>

#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"

struct ContentWithImages {
  explicit ContentWithImages(const char *name) : cache(StartOnTheDefaultContent(name)) {
    R_ResetImageGlobals();
    imageGlobals.device = &textures;
    source = Image_FileSystemSource(FS_THREAD_MAIN);
    imageGlobals.source = source.get();
    R_StartMaterialSystem();
  }
  ~ContentWithImages() {
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    Material_Shutdown();
    Material_SetShaderCacheRoot("");
    vkfixture::RemoveTree(cache);
  }
  ContentWithImages(const ContentWithImages &) = delete;
  ContentWithImages &operator=(const ContentWithImages &) = delete;
  std::string cache;
  r_recording_texture_device_t textures;
  std::unique_ptr<image_file_source_t> source;
};
