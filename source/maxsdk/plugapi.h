// Plug-in registration: class descriptors and the scene exporter base class.
#pragma once

#include <vector>

#include "inode.h"
#include "maxtypes.h"
#include "ref.h"

class IObjParam;
class IParamBlock2;
class ParamBlockDesc2;
class ReferenceTarget;

// Version word that a module returns from LibVersion: host release in the
// high 16 bits, API number in bits 8..15, SDK revision in the low 8 bits.
#define MAX_RELEASE 6000
#define MAX_API_NUM 13
#define MAX_SDK_REV 0
#define MAXAPI_VERSION(rel, api, sdk)                                                              \
    ((((ULONG)(rel)) << 16) | (((ULONG)(api)) << 8) | ((ULONG)(sdk)))
#define VERSION_3DSMAX MAXAPI_VERSION(MAX_RELEASE, MAX_API_NUM, MAX_SDK_REV)

// Describes one plug-in class to the host.
class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const char* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const char* Category() = 0;
    virtual BOOL OkToCreate(Interface* i) {
        (void)i;
        return TRUE;
    }
    virtual BOOL HasClassParams() { return FALSE; }
    virtual void EditClassParams(HWND hParent) { (void)hParent; }
    virtual void ResetClassParams(BOOL fileReset = FALSE) { (void)fileReset; }
    virtual int NumActionTables() { return 0; }
};

// Class descriptor with the services of the parameter block system.
class ClassDesc2 : public ClassDesc {
public:
    virtual const char* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }

    // Parameter block descriptors register here when they are constructed.
    virtual void AddParamBlockDesc(ParamBlockDesc2* pbd);
    virtual void RemoveParamBlockDesc(ParamBlockDesc2* pbd);
    virtual int NumParamBlockDescs() { return static_cast<int>(pbDescs_.size()); }
    virtual ParamBlockDesc2* GetParamBlockDesc(int i);
    virtual ParamBlockDesc2* GetParamBlockDescByID(BlockID id);
    // Makes a block with the defaults for every descriptor flagged
    // P_AUTO_CONSTRUCT and installs it as the owner's reference.
    virtual void MakeAutoParamBlocks(ReferenceMaker* owner);
    // Builds the automatic rollups (P_AUTO_UI) of `obj`'s blocks, and
    // removes them again.
    virtual void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev);
    virtual void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next);
    // Refreshes the open rollups' controls of every block descriptor.
    virtual void InvalidateUI();

private:
    std::vector<ParamBlockDesc2*> pbDescs_;
};

// Base class of file exporters.
class SceneExport {
public:
    virtual ~SceneExport() = default;
    virtual int ExtCount() = 0;
    virtual const char* Ext(int n) = 0;
    virtual const char* LongDesc() = 0;
    virtual const char* ShortDesc() = 0;
    virtual const char* AuthorName() = 0;
    virtual const char* CopyrightMessage() = 0;
    virtual const char* OtherMessage1() = 0;
    virtual const char* OtherMessage2() = 0;
    virtual unsigned int Version() = 0;
    virtual void ShowAbout(HWND hWnd) = 0;
    virtual int DoExport(const char* name, ExpInterface* ei, Interface* i,
                         BOOL suppressPrompts = FALSE, DWORD options = 0) = 0;
    virtual BOOL SupportsOptions(int ext, DWORD options) {
        (void)ext;
        (void)options;
        return FALSE;
    }
};

// DoExport option: export only the selected nodes.
#define SCENE_EXPORT_SELECTED (1 << 0)

// Registers the host's custom controls for a module.
void InitCustomControls(HINSTANCE hInstance);
