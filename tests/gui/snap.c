/* The screen and keyboard of the GUI tests, over X11.
 *
 * tobrink_gui_snap OUT_DIR ROLE...
 *   Saves the X screen as OUT_DIR/screen.png and every viewable top-level window whose
 *   WM_WINDOW_ROLE is one of the ROLEs (the GTK host sets it to the window's label) as
 *   OUT_DIR/ROLE.png. Prints one line per role:
 *     ROLE x y width height colours stack red
 *   (colours: distinct colours in the window, counted up to 1024; stack: its place in
 *   the stacking order, higher is above; red: pixels of a clearly red hue, as error
 *   texts are drawn) or "ROLE missing".
 *   Exit status 0 when every role is on screen in more than one colour, 1 when one is
 *   missing or blank, 2 when the display or a file fails.
 *
 * tobrink_gui_snap --keys ROLE KEYSYM...
 *   Puts the pointer on the window's centre and presses the keys (X keysym names such
 *   as "a", "Tab", "Return") through XTest. Exit status 0, or 1 when the window or a
 *   key is missing. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxColours = 1024, kSlots = 4096 };

typedef struct {
  const char* role;
  int found, x, y, width, height, stack;
} Target;

static int shift_of(unsigned long mask) {
  int s = 0;
  if (!mask) return 0;
  while (!(mask & 1)) mask >>= 1, ++s;
  return s;
}

/* The role of a window, or NULL; the caller frees it with XFree. */
static char* role_of(Display* dpy, Window w) {
  Atom role = XInternAtom(dpy, "WM_WINDOW_ROLE", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(dpy, w, role, 0, 256, False, XA_STRING, &type, &format, &count, &after, &data) != Success)
    return NULL;
  if (!data || type != XA_STRING || format != 8) {
    if (data) XFree(data);
    return NULL;
  }
  return (char*)data;
}

/* Looks at the children of root and, under a reparenting window manager, one level
 * below them. */
static void find_targets(Display* dpy, Window parent, int depth, int* stack, Target* targets, int n) {
  Window root_return, parent_return, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(dpy, parent, &root_return, &parent_return, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    int place = depth == 0 ? (*stack)++ : *stack - 1;
    char* role = role_of(dpy, children[i]);
    if (role) {
      for (int t = 0; t < n; ++t) {
        if (strcmp(role, targets[t].role) != 0) continue;
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(dpy, children[i], DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
        targets[t] = (Target){targets[t].role, 1, x, y, a.width, a.height, place};
      }
      XFree(role);
    } else if (depth == 0) {
      find_targets(dpy, children[i], 1, stack, targets, n);
    }
  }
  if (children) XFree(children);
}

static int count_colours(const guchar* pixels, int rowstride, int width, int height) {
  static uint32_t slots[kSlots];
  static unsigned char used[kSlots];
  memset(used, 0, sizeof used);
  int distinct = 0;
  for (int y = 0; y < height; ++y) {
    const guchar* p = pixels + (size_t)y * rowstride;
    for (int x = 0; x < width; ++x, p += 3) {
      uint32_t c = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
      uint32_t h = (c * 2654435761u) >> 20;
      while (used[h] && slots[h] != c) h = (h + 1) % kSlots;
      if (used[h]) continue;
      used[h] = 1;
      slots[h] = c;
      if (++distinct >= kMaxColours) return distinct;
    }
  }
  return distinct;
}

static int count_red(const guchar* pixels, int rowstride, int width, int height) {
  int red = 0;
  for (int y = 0; y < height; ++y) {
    const guchar* p = pixels + (size_t)y * rowstride;
    for (int x = 0; x < width; ++x, p += 3)
      if (p[0] > 180 && p[0] > p[1] + 70 && p[0] > p[2] + 50) ++red;
  }
  return red;
}

static int press_keys(Display* dpy, const Target* target, char** keys, int n) {
  XTestFakeMotionEvent(dpy, -1, target->x + target->width / 2, target->y + target->height / 2, CurrentTime);
  XSync(dpy, False);
  for (int i = 0; i < n; ++i) {
    KeySym sym = XStringToKeysym(keys[i]);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (!code) {
      fprintf(stderr, "snap: no key for %s\n", keys[i]);
      return 1;
    }
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
    usleep(20000);
  }
  return 0;
}

static int save(GdkPixbuf* pixbuf, const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.png", dir, name);
  GError* error = NULL;
  if (!gdk_pixbuf_save(pixbuf, path, "png", &error, NULL)) {
    fprintf(stderr, "snap: cannot write %s: %s\n", path, error ? error->message : "unknown");
    if (error) g_error_free(error);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUT_DIR ROLE... | --keys ROLE KEYSYM...\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "snap: cannot open the display\n");
    return 2;
  }
  Window root = DefaultRootWindow(dpy);
  if (strcmp(argv[1], "--keys") == 0) {
    Target target = {argv[2], 0, 0, 0, 0, 0, 0};
    int stack = 0;
    find_targets(dpy, root, 0, &stack, &target, 1);
    int status = target.found ? press_keys(dpy, &target, argv + 3, argc - 3) : 1;
    if (!target.found) fprintf(stderr, "snap: no window %s\n", argv[2]);
    XCloseDisplay(dpy);
    return status;
  }
  XWindowAttributes ra;
  XGetWindowAttributes(dpy, root, &ra);
  XImage* image = XGetImage(dpy, root, 0, 0, (unsigned)ra.width, (unsigned)ra.height, AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "snap: cannot read the screen\n");
    return 2;
  }

  GdkPixbuf* screen = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, ra.width, ra.height);
  guchar* pixels = gdk_pixbuf_get_pixels(screen);
  const int stride = gdk_pixbuf_get_rowstride(screen);
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  for (int y = 0; y < ra.height; ++y) {
    guchar* p = pixels + (size_t)y * stride;
    for (int x = 0; x < ra.width; ++x, p += 3) {
      unsigned long v = XGetPixel(image, x, y);
      p[0] = (guchar)((v & image->red_mask) >> rs);
      p[1] = (guchar)((v & image->green_mask) >> gs);
      p[2] = (guchar)((v & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);

  const int n = argc - 2;
  Target* targets = calloc((size_t)n, sizeof *targets);
  for (int t = 0; t < n; ++t) targets[t].role = argv[t + 2];
  int stack = 0;
  find_targets(dpy, root, 0, &stack, targets, n);

  int status = save(screen, argv[1], "screen") ? 0 : 2;
  for (int t = 0; t < n; ++t) {
    Target* tg = &targets[t];
    int x0 = tg->x < 0 ? 0 : tg->x, y0 = tg->y < 0 ? 0 : tg->y;
    int x1 = tg->x + tg->width > ra.width ? ra.width : tg->x + tg->width;
    int y1 = tg->y + tg->height > ra.height ? ra.height : tg->y + tg->height;
    if (!tg->found || x1 <= x0 || y1 <= y0) {
      printf("%s missing\n", tg->role);
      if (!status) status = 1;
      continue;
    }
    GdkPixbuf* part = gdk_pixbuf_new_subpixbuf(screen, x0, y0, x1 - x0, y1 - y0);
    int colours = count_colours(gdk_pixbuf_get_pixels(part), gdk_pixbuf_get_rowstride(part), x1 - x0, y1 - y0);
    int red = count_red(gdk_pixbuf_get_pixels(part), gdk_pixbuf_get_rowstride(part), x1 - x0, y1 - y0);
    printf("%s %d %d %d %d %d %d %d\n", tg->role, tg->x, tg->y, tg->width, tg->height, colours, tg->stack, red);
    if (!save(part, argv[1], tg->role)) status = 2;
    else if (colours < 2 && !status) status = 1;
    g_object_unref(part);
  }
  free(targets);
  g_object_unref(screen);
  XCloseDisplay(dpy);
  return status;
}
