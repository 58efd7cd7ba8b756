// VGFExp: the model exporter ("Vorlan Model Data", extension "vgf").
#pragma once

#include <vector>

#include "max.h"
#include "plugapi.h"
#include "vgfexp/ClassIds.h" // VGFEXP_CLASS_ID
#include "vgfexp/core/Model.h"

class Skeleton;
class ExportMesh;
struct PropRecord;

class VGFExp : public SceneExport {
public:
    VGFExp() = default;
    ~VGFExp() override = default;

    int ExtCount() override;
    const char* Ext(int n) override;
    const char* LongDesc() override;
    const char* ShortDesc() override;
    const char* AuthorName() override;
    const char* CopyrightMessage() override;
    const char* OtherMessage1() override;
    const char* OtherMessage2() override;
    unsigned int Version() override;
    void ShowAbout(HWND hWnd) override;
    int DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = FALSE,
                 DWORD options = 0) override;
    BOOL SupportsOptions(int ext, DWORD options) override;

    // Walks `node` and everything below it depth-first and appends mesh
    // nodes' meshes and prop helpers' records.
    void CollectNodes(INode* node, Skeleton* skeleton, std::vector<ExportMesh*>& meshes,
                      std::vector<PropRecord*>& props);
    // The part of CollectNodes for one node.
    void CollectNode(INode* node, Skeleton* skeleton, std::vector<ExportMesh*>& meshes,
                     std::vector<PropRecord*>& props);
    // Concatenates the meshes into one model; null when the model cannot be made.
    ExportModel* BuildModel(const std::vector<ExportMesh*>& meshes,
                            const std::vector<PropRecord*>& props, Skeleton* skeleton);

private:
    Interface* ip_ = nullptr;
    DWORD options_ = 0;
};
