#pragma once
// What the layout document asks of the editor after an edit moved or made
// objects: the height fit of an object and the snap of the selection onto
// the nearest joined joint. The editor hands its service in at start-up;
// until then nothing is fitted and nothing snaps.
#include <memory>

class CKZRDocument;
class CKZRData;

class DocumentFitService {
public:
    virtual ~DocumentFitService() = default;
    virtual void AutoFitHeight(CKZRDocument& document, CKZRData& object) {}
    virtual void SnapSelectionToNearestJoint(CKZRDocument& document) {}
};

// A null service puts the plain default back.
void SetDocumentFitService(std::unique_ptr<DocumentFitService> service);
DocumentFitService& DocumentFit();
// True while a service other than the plain default is installed.
bool IsDocumentFitInstalled();
