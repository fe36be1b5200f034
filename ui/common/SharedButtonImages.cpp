#include "ui/common/SharedButtonImages.h"

int FillImageSet(KitImageList& list, std::initializer_list<int> ids)
{
    if (list.IsEmpty())
    {
        for (int id : ids)
            LoadImageResourceToList(id, list);
    }
    return list.Count();
}

namespace SharedButtonImages
{
namespace
{
const KitImageList& Set(KitImageList& list, std::initializer_list<int> ids)
{
    FillImageSet(list, ids);
    return list;
}
} // namespace

const KitImageList& LargeSkin()
{
    static KitImageList list;
    return Set(list, {194, 211, 198, 196, 323});
}

const KitImageList& SmallSkin()
{
    static KitImageList list;
    return Set(list, {338, 339, 340, 341, 341});
}

const KitImageList& WideSkin()
{
    static KitImageList list;
    return Set(list, {342, 345, 344, 343, 343});
}

const KitImageList& LargeIcons()
{
    static KitImageList list;
    return Set(list, {309, 313, 311, 314, 312});
}

const KitImageList& MediumIcons()
{
    static KitImageList list;
    return Set(list, {317, 316, 315, 318});
}

const KitImageList& SmallIcons()
{
    static KitImageList list;
    return Set(list, {321, 320, 319, 310});
}

const KitImageList& TabMarkers()
{
    static KitImageList list;
    return Set(list, {255, 254});
}
} // namespace SharedButtonImages
