#pragma once
// The texture maker of train parts' body images, installed at start-up
// (SetTrainTextureServices): a texture holding a copy of the picture, made
// on the GPU at its first use.
class CGPicture;
class CXDevice;
class CXTexture;

// Null when the picture holds no pixels or has a depth textures do not take.
CXTexture* CreateTrainTexture(CXDevice* device, int id, const CGPicture& picture);
void DeleteTrainTexture(CXTexture* texture);
