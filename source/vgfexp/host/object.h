// The host's animatable class tree, as far as the module uses it: objects,
// their conversion to triangle meshes, derived objects with modifiers, and
// transform controllers.
#pragma once

#include "maxtypes.h"
#include "mesh.h"

class Animatable {
public:
    virtual ~Animatable() = default;
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() = 0;
    // Deletes the object. Temporary objects handed out by the host are released this way.
    virtual void DeleteThis() { delete this; }
    // Interfaces by id; null when the object has none of that id.
    virtual void* GetInterface(ULONG id) {
        (void)id;
        return nullptr;
    }
};

class ReferenceMaker : public Animatable {};
class ReferenceTarget : public ReferenceMaker {};

class BaseObject : public ReferenceTarget {};

class Object : public BaseObject {
public:
    // Non-zero when the object can be converted to the class `obtype`.
    virtual int CanConvertToType(Class_ID obtype) {
        (void)obtype;
        return 0;
    }
    // The object as class `obtype` at time t: this object itself when it
    // already is one, else a new temporary object the caller deletes.
    virtual Object* ConvertToType(TimeValue t, Class_ID obtype) {
        (void)t;
        (void)obtype;
        return nullptr;
    }
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

class HelperObject : public Object {
public:
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

class TriObject : public GeomObject {
public:
    Mesh mesh;
    Mesh& GetMesh() { return mesh; }
    Class_ID ClassID() override { return triObjectClassID; }
    int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID ? 1 : 0; }
    Object* ConvertToType(TimeValue, Class_ID obtype) override {
        return obtype == triObjectClassID ? this : nullptr;
    }
};

class Modifier : public BaseObject {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
};

// An object with a stack of modifiers applied to a base object.
class IDerivedObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    virtual int NumModifiers() = 0;
    virtual Modifier* GetModifier(int index) = 0;
    virtual Object* GetObjRef() = 0;
};

// A node's transform controller.
class Control : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
};

// The result of evaluating a node's pipeline.
class ObjectState {
public:
    Object* obj = nullptr;
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
};
