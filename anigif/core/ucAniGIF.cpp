// The animated-GIF control is built in the following steps; this unit anchors the library.
namespace anigif {}
