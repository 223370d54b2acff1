// The texture maker of train parts' body images: a texture of the picture
// with the id, none for an empty picture.
#include "render/train_textures.h"

#include <gtest/gtest.h>

#include "core/image/picture.h"
#include "render/texture.h"

namespace {

TEST(TrainTextures, CopyThePictureAndTakeTheId)
{
    CGPicture picture;
    ASSERT_EQ(picture.Create(3, 2, 32), S_OK);
    picture.GetPixels()[0] = 7;
    picture.GetPixels()[picture.GetStride() + 3] = 200;
    CXTexture* texture = CreateTrainTexture(nullptr, 100, picture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetId(), 100);
    EXPECT_EQ(texture->GetWidth(), 3);
    EXPECT_EQ(texture->GetHeight(), 2);
    ASSERT_EQ(texture->GetPicture().GetByteSize(), picture.GetByteSize());
    EXPECT_EQ(texture->GetPicture().GetPixels()[0], 7);
    EXPECT_EQ(texture->GetPicture().GetPixels()[picture.GetStride() + 3], 200);
    DeleteTrainTexture(texture);

    EXPECT_EQ(CreateTrainTexture(nullptr, 100, CGPicture()), nullptr);
}

} // namespace
