// The document window as the drop target of the parts palette: the drag-out
// messages of the tree become the part drag of the view that places parts,
// with screen points turned into the window's client pixels.
#include "layout/document/tree_controller.h"
#include "platform/windows/window.h"
#include "shell/document_window.h"

using namespace platform;

bool CKZRWindowDoc::IsDropWindowAt(int screenX, int screenY)
{
    if (!m_parent)
        return false;
    POINT client{screenX, screenY};
    ScreenToClient(m_parent, &client);
    const RECT& r = m_placeRect;
    if (client.x < r.left || client.y < r.top || client.x >= r.right || client.y >= r.bottom)
        return false;
    // A palette or dialog in front of the view takes the point.
    return WindowFromPoint(POINT{screenX, screenY}) == m_parent;
}

std::intptr_t CKZRWindowDoc::OnTreeDragMessage(std::uint32_t message, std::uintptr_t wParam)
{
    auto toClient = [this](int x, int y) {
        POINT p{x, y};
        if (m_parent)
            ScreenToClient(m_parent, &p);
        return POINT{p.x - m_placeRect.left, p.y - m_placeRect.top};
    };
    switch (message) {
    case kMsgTreePartDrag: {
        const auto* record = reinterpret_cast<const TreePartDragRecord*>(wParam);
        if (!record)
            return 0;
        const POINT p = toClient(record->x, record->y);
        if (m_partDragId == record->nodeId) {
            if (m_partDrag)
                m_partDrag->MovePartDrag(p.x, p.y);
        } else {
            m_partDragId = record->nodeId;
            if (m_partDrag)
                m_partDrag->BeginPartDrag(record->nodeId, p.x, p.y);
        }
        return 0;
    }
    case kMsgTreePartTurn:
        if (m_partDragId && wParam && m_partDrag)
            m_partDrag->RotatePartDrag(*reinterpret_cast<const float*>(wParam));
        return 0;
    case kMsgTreePartReset:
        if (m_partDragId && m_partDrag)
            m_partDrag->ResetPartDragRotation();
        return 0;
    case kMsgTreePartDrop: {
        const auto* record = reinterpret_cast<const TreeDropPointRecord*>(wParam);
        if (m_partDragId && record) {
            const POINT p = toClient(record->x, record->y);
            if (m_partDrag)
                m_partDrag->DropPartDrag(p.x, p.y);
            if (m_parent)
                SetForegroundWindow(m_parent);
        }
        m_partDragId = 0;
        return 0;
    }
    case kMsgTreePartLeave:
        if (m_partDragId && m_partDrag)
            m_partDrag->CancelPartDrag();
        m_partDragId = 0;
        return 0;
    default:
        return 0;
    }
}
