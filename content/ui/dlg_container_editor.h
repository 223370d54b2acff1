#pragma once
// The container editor: loads container models onto the places of one car.
// A list of the models (sortable) and a side view of the car's places: a
// model dragged from the list onto a free place is loaded there; a loaded
// one is moved to another free place, exchanged with another loaded one,
// copied with Ctrl held, or unloaded by dragging it out of the view.
#include <memory>
#include <string>

#include "content/cars/car.h"
#include "shell/dialog.h"

class CContainer;
class CContainerList;
class CKZRDocument;
namespace platform {
class Bitmap;
}

class CDlgEditcont : public CDialog {
public:
    static constexpr int kTemplate = 300;
    static constexpr int kList = 1001;
    static constexpr int kPreviewFrame = 1013;
    static constexpr int kSortCombo = 1052;
    static constexpr int kPreviewWidth = 455;
    static constexpr int kPreviewHeight = 84;
    static constexpr float kPixelsPerUnit = 2.724551f;
    static constexpr const char16_t* kPlacement = u"DLGSELCONT";
    enum DragState { kNoDrag = 0, kMovingLoaded = 1, kFromList = 2 };

    CDlgEditcont(platform::HINSTANCE instance, CContainerList& models);
    ~CDlgEditcont() override;

    // Edits the car's slots; 1 after OK, 0 after Cancel, which puts the
    // slots back as they were. OK after a change marks the document
    // modified (`document` may be null).
    int Run(platform::HWND owner, CKZRCar* car, CKZRDocument* document);
    static void RegisterTemplate();

    void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    void OnLButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnMouseMove(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM type, int width, int height) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // Car coordinates to preview pixels and a client point back to car
    // coordinates.
    static int PreviewX(float x);
    static int PreviewY(float y);
    void ClientToCar(int mx, int my, float& x, float& y) const;

    void ApplySort(int order);
    void DrawPreview();
    const platform::Bitmap* GetPreview() const { return m_preview.get(); }
    const platform::RECT& GetPreviewRect() const { return m_previewRect; }
    float GetScale() const { return m_scale; }
    int GetDragState() const { return m_dragState; }

private:
    void OnDragList(platform::HWND hwnd, platform::LPARAM lParam);
    void PaintPreview();
    void PaintDialog(platform::HWND hwnd);
    void UpdateScale();
    void DrawListItem(const platform::DRAWITEMSTRUCT& item);
    bool InPreview(int x, int y) const;
    void ShowCursor(int id);
    void OutlineFreePlaces(std::int32_t type);

    CContainerList& m_models;
    platform::HWND m_list = nullptr;
    platform::HWND m_combo = nullptr;
    bool m_result = false;
    CKZRCar* m_car = nullptr;
    CKZRDocument* m_document = nullptr;
    int m_dragState = kNoDrag;
    int m_cursor = 0;
    CContainer* m_dragModel = nullptr;
    int m_dragSlot = -1;
    std::int32_t m_dragType = 0;
    std::unique_ptr<platform::Bitmap> m_preview;
    platform::RECT m_previewRect{0, 0, 0, 0};
    float m_scale = 1.0f;
    CDialogLayout m_layout;
    platform::UINT m_dragListMessage = 0;
    // The slots as the dialog found them, for Cancel.
    std::int32_t m_savedCount = 0;
    CarContainerSlot m_savedSlots[CKZRCar::kContainerSlots];
};

// The train editor's "コンテナエディター" button: the editor over the
// application's container list for the car (nothing without one).
int EditCarContainers(platform::HINSTANCE instance, platform::HWND owner, CKZRCar* car, CKZRDocument* document);
