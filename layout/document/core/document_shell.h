#pragma once
// What the layout document asks of the window framework and the editor
// view: the tab marks and scrolling the view to an object. The framework
// hands its service in at start-up; until then nothing is shown.
#include <memory>
#include <string>

class CKZRDocument;
class CKZRData;
class CReplacePatterns;

class DocumentShellService {
public:
    virtual ~DocumentShellService() = default;
    // The modified mark of the document's tab.
    virtual void SetTabModified(int documentId, bool modified) {}
    // The undo icon of the document's tab: the history holds a group.
    virtual void SetTabUndoIcon(int documentId, bool canUndo) {}
    // The document's view, when it has one, scrolls to the object.
    virtual void ScrollViewToObject(CKZRDocument& document, CKZRData& object) {}
    // The centre (x, z) and zoom factor of the document's view; false when
    // the document has no view.
    virtual bool GetViewCentre(CKZRDocument& document, double& x, double& z, double& zoom) { return false; }
    // The view centres on the point.
    virtual void CentreViewOn(CKZRDocument& document, double x, double z) {}
    // The name dialog over the object's current name: true with the new
    // name, false when the user cancelled or there is no dialog.
    virtual bool AskObjectName(CKZRDocument& document, CKZRData& object, std::u16string& name) { return false; }
    // The missing-parts dialog over a layout being read, whose used-part
    // lists hold the parts that are not installed: true to go on without
    // them, false to cancel the load. Without the dialog loading goes on.
    virtual bool ConfirmMissingParts(CKZRDocument& document) { return true; }
    // The replace pattern list: true when the user confirmed, with the
    // ticked patterns selected in `patterns`; false without the dialog.
    virtual bool ChooseReplacePatterns(CKZRDocument& document, CReplacePatterns& patterns) { return false; }
    // The tab and the frame's caption show the document's title again.
    virtual void UpdateTabTitle(CKZRDocument& document) {}
    // The SVG options dialog for a layout of the size (mm); true on OK, with
    // the options stored in the application's settings.
    virtual bool RunSvgOptions(int layoutWidth, int layoutDepth) { return false; }
    // A read-only text report with its caption.
    virtual void ShowReport(const char16_t* caption, const std::u16string& log) {}
    // The feeder dialog over the document: it runs the polarity check and
    // shows the report and the picture.
    virtual void ShowFeederCheck(CKZRDocument& document) {}
};

// A null service puts the plain default back.
void SetDocumentShellService(std::unique_ptr<DocumentShellService> service);
DocumentShellService& DocumentShell();
