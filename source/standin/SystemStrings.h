// The stand-in runtime's way to the platform's own string resources: where
// modules carry a resource section (Windows), LoadStringA reads a module that
// registered no table of its own from its image, as the system does.
// Internal to the stand-in; one implementation per platform.
#pragma once

typedef struct HINSTANCE__* HINSTANCE;

namespace standin {

// As LoadStringA; 0 where the platform has no resource sections.
int SystemLoadString(HINSTANCE instance, unsigned int id, char* buffer, int bufferMax);

} // namespace standin
