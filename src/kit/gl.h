// One place that pulls in the GL declarations (GLEW) for all plug-in code.
#pragma once

#include <GL/glew.h>
