// The Physique modifier's export interface.
#pragma once

#include "inode.h"

#define PHYSIQUE_CLASS_ID_A 0x00000100
#define PHYSIQUE_CLASS_ID_B 0x00000000
#define PHYSIQUE_CLASS_ID Class_ID(PHYSIQUE_CLASS_ID_A, PHYSIQUE_CLASS_ID_B)
// Passed to the modifier's GetInterface, whose untyped result is then cast to IPhysiqueExport;
// null means the modifier has no such interface.
#define I_PHYINTERFACE 0x00100100

// GetVertexType values.
#define RIGID_NON_BLENDED_TYPE 1
#define RIGID_BLENDED_TYPE 2

class IPhyVertexExport {
public:
    virtual ~IPhyVertexExport() = default;
    // Check this before casting down: 1 goes with IPhyRigidVertex, 2 with IPhyBlendedRigidVertex.
    virtual int GetVertexType() = 0;
};

// A vertex that follows one node.
class IPhyRigidVertex : public IPhyVertexExport {
public:
    virtual INode* GetNode() = 0;
};

// A vertex that follows several nodes by weight.
class IPhyBlendedRigidVertex : public IPhyVertexExport {
public:
    virtual int GetNumberNodes() = 0;
    virtual INode* GetNode(int i) = 0;
    // Takes the same index as GetNode, from 0 to GetNumberNodes() - 1, so node i pairs with weight
    // i.
    virtual float GetWeight(int i) = 0;
};

class IPhyContextExport {
public:
    virtual ~IPhyContextExport() = default;
    virtual int GetNumberVertices() = 0;
    virtual IPhyVertexExport* GetVertexInterface(int i) = 0;
    virtual void ReleaseVertexInterface(IPhyVertexExport* v) = 0;
    // Set this and AllowBlending before fetching vertices, as they decide which vertex types come
    // back.
    virtual void ConvertToRigid(BOOL flag) = 0;
    virtual void AllowBlending(BOOL flag) = 0;
};

class IPhysiqueExport {
public:
    virtual ~IPhysiqueExport() = default;
    virtual IPhyContextExport* GetContextInterface(INode* node) = 0;
    // Release the context's vertices first, since ReleaseVertexInterface is called on the context
    // itself.
    virtual void ReleaseContextInterface(IPhyContextExport* context) = 0;
};
