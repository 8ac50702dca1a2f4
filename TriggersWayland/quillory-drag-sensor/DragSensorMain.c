// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-drag-sensor --socket-fd FD: the drag sensor on Wayland compositors that offer wlr-layer-shell (KWin,
// sway and the other wlroots compositors). The application starts it with its end of a socket pair and tells
// it, one line each, when a drag may be under way ("map top" or "map overlay") and when not ("unmap"). While
// mapped, the sensor holds a thin transparent layer surface along each output's top, left and right edges
// (full input region, no exclusive zone, no keyboard): a Wayland drag that crosses one sends its
// wl_data_device enter, motion and leave there, and the sensor reports them in global logical pixels:
//
//   ready                       the compositor offers what the sensor needs
//   unsupported REASON          it does not (the sensor then exits, and is not started again)
//   enter X Y TYPE...           a drag entered a strip at X Y, offering these MIME types
//   motion X Y                  it moved within the strip
//   leave X Y                   it left the strip (moved away, dropped or cancelled), last seen at X Y
//   over X Y                    a drag moves over the island (see below)
//   out                         it left the island
//   drop X Y URI...             it was dropped on the island with these URIs (text/uri-list)
//
// The island is an X11 window that these compositors bridge no Wayland drag into (it is override-redirect):
// the application also tells the sensor where the island is ("island X Y W H", "island none"), and while the
// strips are up a transparent surface of the sensor lies over it, takes the drag's text/uri-list there and
// hands the drop to the application.
//
// The strips never accept a drop: released over one, a drag ends as cancelled. Between drags nothing is
// mapped, so the sensor takes no click and wakes for nothing; strips left mapped go at the first pointer event
// they get (the pointer enters a surface only when no drag holds it) and at the latest a minute after the last
// drag event. The sensor ends when the application closes its end or dies.
#define _GNU_SOURCE
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

enum { kThickness = 4, kMaxTypes = 32, kMaxTypeLength = 200, kCommandLimit = 256, kBoundSeconds = 60 };
enum { kDropLimit = 128 * 1024, kDropWaitMs = 3000 };
enum StripKind { stripTop, stripLeft, stripRight, stripCount, stripIsland = stripCount };

struct Output;

struct Strip {
    struct Output* output;
    enum StripKind kind;
    struct wl_surface* surface;
    struct zwlr_layer_surface_v1* layer;
    struct wl_buffer* buffer;
    uint32_t width;
    uint32_t height;
};

struct Output {
    struct wl_output* wl;
    uint32_t name;
    int32_t x, y;             // the output's position in the compositor's space
    int32_t modeWidth, scale; // for the right strip before the top one is configured
    uint32_t logicalWidth;    // from the top strip's configure
    struct Strip strips[stripCount + 1]; // the edges, and the island's cover where it lies on this output
    struct Output* next;
};

static struct {
    struct wl_display* display;
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct wl_seat* seat;
    struct wl_pointer* pointer;
    struct wl_data_device_manager* dataDeviceManager;
    uint32_t dataDeviceVersion;
    struct wl_data_device* dataDevice;
    struct zwlr_layer_shell_v1* layerShell;
    struct Output* outputs;
    bool mapped;
    uint32_t layer;
    // The offer being announced (its types arrive before its enter) and the drag under way over a strip.
    struct wl_data_offer* offer;
    char* types[kMaxTypes];
    int typeCount;
    struct Strip* dragStrip;
    double lastX, lastY;
    bool offerHasURIs;
    uint32_t enterSerial;
    // Where the island is (global logical pixels), while it is shown.
    bool island;
    int32_t islandX, islandY, islandW, islandH;
    int socket;
    int timer;
} s = {.socket = -1, .timer = -1, .layer = ZWLR_LAYER_SHELL_V1_LAYER_TOP};

static void report(const char* line) {
    const size_t length = strlen(line);
    // SOCK_SEQPACKET: one message per line, never a partial one.
    while (send(s.socket, line, length, MSG_NOSIGNAL) < 0) {
        if (errno != EINTR) {
            exit(0); // the application is gone
        }
    }
}

static void reportPoint(const char* what, double x, double y) {
    char line[96];
    snprintf(line, sizeof line, "%s %.1f %.1f\n", what, x, y);
    report(line);
}

static void armBound(void) {
    struct itimerspec spec = {.it_value = {.tv_sec = s.mapped ? kBoundSeconds : 0}};
    timerfd_settime(s.timer, 0, &spec, NULL);
}

static void clearTypes(void) {
    for (int i = 0; i < s.typeCount; ++i) {
        free(s.types[i]);
    }
    s.typeCount = 0;
}

static void dropOffer(void) {
    if (s.offer) {
        wl_data_offer_destroy(s.offer);
        s.offer = NULL;
    }
    clearTypes();
}

// --- strips

static void stripGlobal(const struct Strip* strip, wl_fixed_t sx, wl_fixed_t sy, double* x, double* y) {
    if (strip->kind == stripIsland) {
        *x = s.islandX + wl_fixed_to_double(sx);
        *y = s.islandY + wl_fixed_to_double(sy);
        return;
    }
    const struct Output* o = strip->output;
    double originX = 0;
    if (strip->kind == stripRight) {
        const double width = o->logicalWidth ? o->logicalWidth : (double)o->modeWidth / (o->scale > 0 ? o->scale : 1);
        originX = width - strip->width;
    }
    *x = o->x + originX + wl_fixed_to_double(sx);
    *y = o->y + wl_fixed_to_double(sy);
}

static struct wl_buffer* transparentBuffer(uint32_t width, uint32_t height) {
    const size_t size = (size_t)width * height * 4;
    const int fd = memfd_create("quillory-drag-sensor", MFD_CLOEXEC);
    if (fd < 0) {
        return NULL;
    }
    // A new file reads as zeros: every pixel fully transparent.
    if (ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        return NULL;
    }
    struct wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, (int32_t)size);
    struct wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, (int32_t)width, (int32_t)height, (int32_t)width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

static void destroyStrip(struct Strip* strip) {
    if (s.dragStrip == strip) {
        if (strip->kind == stripIsland) {
            report("out\n");
        } else {
            reportPoint("leave", s.lastX, s.lastY);
        }
        s.dragStrip = NULL;
    }
    if (strip->layer) {
        zwlr_layer_surface_v1_destroy(strip->layer);
    }
    if (strip->surface) {
        wl_surface_destroy(strip->surface);
    }
    if (strip->buffer) {
        wl_buffer_destroy(strip->buffer);
    }
    strip->layer = NULL;
    strip->surface = NULL;
    strip->buffer = NULL;
}

static void layerConfigure(void* data, struct zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                           uint32_t height) {
    struct Strip* strip = data;
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (width == 0 || height == 0) {
        return;
    }
    if (strip->kind == stripTop) {
        strip->output->logicalWidth = width;
    }
    if (strip->buffer && width == strip->width && height == strip->height) {
        wl_surface_commit(strip->surface);
        return;
    }
    struct wl_buffer* old = strip->buffer;
    strip->buffer = transparentBuffer(width, height);
    strip->width = width;
    strip->height = height;
    if (strip->buffer) {
        wl_surface_attach(strip->surface, strip->buffer, 0, 0);
        wl_surface_damage(strip->surface, 0, 0, (int32_t)width, (int32_t)height);
    }
    wl_surface_commit(strip->surface);
    if (old) {
        wl_buffer_destroy(old);
    }
}

static void layerClosed(void* data, struct zwlr_layer_surface_v1* layer) {
    (void)layer;
    destroyStrip(data);
}

static const struct zwlr_layer_surface_v1_listener layerListener = {layerConfigure, layerClosed};

static void createStrip(struct Output* output, enum StripKind kind) {
    struct Strip* strip = &output->strips[kind];
    strip->output = output;
    strip->kind = kind;
    strip->surface = wl_compositor_create_surface(s.compositor);
    // The island's cover lies above the island wherever the compositor stacks it.
    const uint32_t layer = kind == stripIsland ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : s.layer;
    strip->layer = zwlr_layer_shell_v1_get_layer_surface(s.layerShell, strip->surface, output->wl, layer,
                                                         "quillory-drag-sensor");
    zwlr_layer_surface_v1_add_listener(strip->layer, &layerListener, strip);
    const uint32_t top = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP, bottom = ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
    const uint32_t left = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT, right = ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    switch (kind) {
    case stripTop:
        zwlr_layer_surface_v1_set_anchor(strip->layer, top | left | right);
        zwlr_layer_surface_v1_set_size(strip->layer, 0, kThickness);
        break;
    case stripLeft:
        zwlr_layer_surface_v1_set_anchor(strip->layer, top | bottom | left);
        zwlr_layer_surface_v1_set_size(strip->layer, kThickness, 0);
        break;
    case stripRight:
        zwlr_layer_surface_v1_set_anchor(strip->layer, top | bottom | right);
        zwlr_layer_surface_v1_set_size(strip->layer, kThickness, 0);
        break;
    default:
        zwlr_layer_surface_v1_set_anchor(strip->layer, top | left);
        zwlr_layer_surface_v1_set_margin(strip->layer, s.islandY - output->y, 0, 0, s.islandX - output->x);
        zwlr_layer_surface_v1_set_size(strip->layer, (uint32_t)s.islandW, (uint32_t)s.islandH);
        break;
    }
    // Over panels and their reserved space, and never reserving any.
    zwlr_layer_surface_v1_set_exclusive_zone(strip->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(strip->layer, 0);
    wl_surface_commit(strip->surface);
}

static bool holdsIsland(const struct Output* o) {
    const double width = o->logicalWidth ? o->logicalWidth : (double)o->modeWidth / (o->scale > 0 ? o->scale : 1);
    return s.island && s.islandX >= o->x && s.islandX < o->x + width && s.islandY >= o->y;
}

static void mapOutput(struct Output* output) {
    for (int kind = 0; kind < stripCount; ++kind) {
        if (!output->strips[kind].surface) {
            createStrip(output, (enum StripKind)kind);
        }
    }
    if (holdsIsland(output) && !output->strips[stripIsland].surface) {
        createStrip(output, stripIsland);
    }
}

static void unmapOutput(struct Output* output) {
    for (int kind = 0; kind <= stripIsland; ++kind) {
        destroyStrip(&output->strips[kind]);
    }
}

// The island moved, resized, came or went: its cover follows while the strips are up. A cover that stays on
// its output changes in place, so a drag over it goes on undisturbed.
static void coverIsland(void) {
    for (struct Output* o = s.outputs; o; o = o->next) {
        struct Strip* cover = &o->strips[stripIsland];
        const bool wanted = s.mapped && holdsIsland(o);
        if (cover->surface && wanted) {
            zwlr_layer_surface_v1_set_margin(cover->layer, s.islandY - o->y, 0, 0, s.islandX - o->x);
            zwlr_layer_surface_v1_set_size(cover->layer, (uint32_t)s.islandW, (uint32_t)s.islandH);
            wl_surface_commit(cover->surface);
        } else if (wanted) {
            createStrip(o, stripIsland);
        } else {
            destroyStrip(cover);
        }
    }
}

static void setMapped(bool mapped, uint32_t layer) {
    if (mapped && s.mapped && layer != s.layer) {
        setMapped(false, s.layer);
    }
    s.layer = layer;
    s.mapped = mapped;
    for (struct Output* o = s.outputs; o; o = o->next) {
        if (mapped) {
            mapOutput(o);
        } else {
            unmapOutput(o);
        }
    }
    armBound();
}

static struct Strip* stripOf(struct wl_surface* surface) {
    for (struct Output* o = s.outputs; o && surface; o = o->next) {
        for (int kind = 0; kind <= stripIsland; ++kind) {
            if (o->strips[kind].surface == surface) {
                return &o->strips[kind];
            }
        }
    }
    return NULL;
}

// --- outputs

static void outputGeometry(void* data, struct wl_output* wl, int32_t x, int32_t y, int32_t pw, int32_t ph,
                           int32_t subpixel, const char* make, const char* model, int32_t transform) {
    (void)wl, (void)pw, (void)ph, (void)subpixel, (void)make, (void)model, (void)transform;
    struct Output* o = data;
    o->x = x;
    o->y = y;
}

static void outputMode(void* data, struct wl_output* wl, uint32_t flags, int32_t width, int32_t height,
                       int32_t refresh) {
    (void)wl, (void)height, (void)refresh;
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        ((struct Output*)data)->modeWidth = width;
    }
}

static void outputDone(void* data, struct wl_output* wl) { (void)data, (void)wl; }

static void outputScale(void* data, struct wl_output* wl, int32_t factor) {
    (void)wl;
    ((struct Output*)data)->scale = factor;
}

static const struct wl_output_listener outputListener = {
    .geometry = outputGeometry, .mode = outputMode, .done = outputDone, .scale = outputScale};

// --- the drag

static void offerOffer(void* data, struct wl_data_offer* offer, const char* type) {
    (void)data;
    if (offer != s.offer || s.typeCount >= kMaxTypes || strlen(type) > kMaxTypeLength) {
        return;
    }
    // Types go out space-separated on one line: anything else than a plain MIME type is left out.
    for (const char* c = type; *c; ++c) {
        if (*c <= ' ' || *c > '~') {
            return;
        }
    }
    s.types[s.typeCount++] = strdup(type);
    if (strcmp(type, "text/uri-list") == 0) {
        s.offerHasURIs = true;
    }
}

static void offerSourceActions(void* data, struct wl_data_offer* offer, uint32_t actions) {
    (void)data, (void)offer, (void)actions;
}

static void offerAction(void* data, struct wl_data_offer* offer, uint32_t action) {
    (void)data, (void)offer, (void)action;
}

static const struct wl_data_offer_listener offerListener = {offerOffer, offerSourceActions, offerAction};

static void deviceDataOffer(void* data, struct wl_data_device* device, struct wl_data_offer* offer) {
    (void)data, (void)device;
    dropOffer();
    s.offer = offer;
    s.offerHasURIs = false;
    wl_data_offer_add_listener(offer, &offerListener, NULL);
}

static void deviceEnter(void* data, struct wl_data_device* device, uint32_t serial, struct wl_surface* surface,
                        wl_fixed_t x, wl_fixed_t y, struct wl_data_offer* offer) {
    (void)data, (void)device;
    struct Strip* strip = stripOf(surface);
    if (!strip || !offer || offer != s.offer) {
        return;
    }
    s.dragStrip = strip;
    stripGlobal(strip, x, y, &s.lastX, &s.lastY);
    if (strip->kind == stripIsland) {
        // Over the island, files are taken; elsewhere nothing is, and the source shows that a release there
        // would drop nothing.
        wl_data_offer_accept(offer, serial, s.offerHasURIs ? "text/uri-list" : NULL);
        if (s.offerHasURIs && s.dataDeviceVersion >= 3) {
            const uint32_t copy = WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY;
            wl_data_offer_set_actions(offer, copy | WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE, copy);
        }
        reportPoint("over", s.lastX, s.lastY);
        armBound();
        return;
    }
    wl_data_offer_accept(offer, serial, NULL);
    char line[kMaxTypes * (kMaxTypeLength + 1) + 96];
    int used = snprintf(line, sizeof line, "enter %.1f %.1f", s.lastX, s.lastY);
    for (int i = 0; i < s.typeCount && used > 0 && (size_t)used < sizeof line - 2; ++i) {
        used += snprintf(line + used, sizeof line - (size_t)used, " %s", s.types[i]);
    }
    snprintf(line + used, sizeof line - (size_t)used, "\n");
    report(line);
    armBound();
}

static void deviceLeave(void* data, struct wl_data_device* device) {
    (void)data, (void)device;
    if (s.dragStrip) {
        if (s.dragStrip->kind == stripIsland) {
            report("out\n");
        } else {
            reportPoint("leave", s.lastX, s.lastY);
        }
        s.dragStrip = NULL;
    }
    dropOffer();
}

static void deviceMotion(void* data, struct wl_data_device* device, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    (void)data, (void)device, (void)time;
    if (s.dragStrip) {
        stripGlobal(s.dragStrip, x, y, &s.lastX, &s.lastY);
        reportPoint(s.dragStrip->kind == stripIsland ? "over" : "motion", s.lastX, s.lastY);
    }
}

// The drop's text/uri-list, read from the source (bounded in size and time); the URIs go out one per word.
static void takeDrop(void) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    wl_data_offer_receive(s.offer, "text/uri-list", ends[1]);
    close(ends[1]);
    wl_display_flush(s.display);
    static char text[kDropLimit + 1];
    size_t used = 0;
    struct pollfd readable = {ends[0], POLLIN, 0};
    while (used < kDropLimit && poll(&readable, 1, kDropWaitMs) > 0) {
        const ssize_t got = read(ends[0], text + used, kDropLimit - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        used += (size_t)got;
    }
    close(ends[0]);
    text[used] = '\0';
    static char line[kDropLimit + 96];
    size_t length = (size_t)snprintf(line, sizeof line, "drop %.1f %.1f", s.lastX, s.lastY);
    char* save = NULL;
    for (char* uri = strtok_r(text, "\r\n", &save); uri; uri = strtok_r(NULL, "\r\n", &save)) {
        bool plain = *uri != '#';
        for (const char* c = uri; *c && plain; ++c) {
            plain = *c > ' ' && *c <= '~';
        }
        const size_t size = strlen(uri);
        if (plain && length + size + 3 < sizeof line) {
            line[length++] = ' ';
            memcpy(line + length, uri, size);
            length += size;
        }
    }
    line[length++] = '\n';
    line[length] = '\0';
    report(line);
}

static void deviceDrop(void* data, struct wl_data_device* device) {
    if (!s.dragStrip || s.dragStrip->kind != stripIsland || !s.offer || !s.offerHasURIs) {
        // Not accepted, so not expected; treated as the drag leaving.
        deviceLeave(data, device);
        return;
    }
    s.dragStrip = NULL;
    takeDrop();
    if (s.dataDeviceVersion >= 3) {
        wl_data_offer_finish(s.offer);
    }
    dropOffer();
    // The drag is over.
    setMapped(false, s.layer);
}

static void deviceSelection(void* data, struct wl_data_device* device, struct wl_data_offer* offer) {
    (void)data, (void)device;
    // The clipboard is not the sensor's business.
    if (offer) {
        if (offer == s.offer) {
            s.offer = NULL;
            clearTypes();
        }
        wl_data_offer_destroy(offer);
    }
}

static const struct wl_data_device_listener deviceListener = {deviceDataOffer, deviceEnter, deviceLeave,
                                                              deviceMotion,    deviceDrop,  deviceSelection};

// --- the pointer: it enters a strip only when no drag holds it, so the strips are no longer wanted.

static void pointerEnter(void* data, struct wl_pointer* pointer, uint32_t serial, struct wl_surface* surface,
                         wl_fixed_t x, wl_fixed_t y) {
    (void)data, (void)pointer, (void)serial, (void)x, (void)y;
    if (s.mapped && stripOf(surface)) {
        setMapped(false, s.layer);
    }
}

static void pointerLeave(void* data, struct wl_pointer* p, uint32_t serial, struct wl_surface* surface) {
    (void)data, (void)p, (void)serial, (void)surface;
}
static void pointerMotion(void* data, struct wl_pointer* p, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    (void)data, (void)p, (void)time, (void)x, (void)y;
}
static void pointerButton(void* data, struct wl_pointer* p, uint32_t serial, uint32_t time, uint32_t button,
                          uint32_t state) {
    (void)data, (void)p, (void)serial, (void)time, (void)button, (void)state;
}
static void pointerAxis(void* data, struct wl_pointer* p, uint32_t time, uint32_t axis, wl_fixed_t value) {
    (void)data, (void)p, (void)time, (void)axis, (void)value;
}

static const struct wl_pointer_listener pointerListener = {
    .enter = pointerEnter, .leave = pointerLeave, .motion = pointerMotion, .button = pointerButton, .axis = pointerAxis};

static void seatCapabilities(void* data, struct wl_seat* seat, uint32_t capabilities) {
    (void)data;
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !s.pointer) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &pointerListener, NULL);
    } else if (!hasPointer && s.pointer) {
        wl_pointer_destroy(s.pointer);
        s.pointer = NULL;
    }
}

static void seatName(void* data, struct wl_seat* seat, const char* name) { (void)data, (void)seat, (void)name; }

static const struct wl_seat_listener seatListener = {seatCapabilities, seatName};

// --- globals

static void registryGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version) {
    (void)data;
    if (strcmp(interface, wl_compositor_interface.name) == 0 && !s.compositor) {
        s.compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    } else if (strcmp(interface, wl_shm_interface.name) == 0 && !s.shm) {
        s.shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !s.seat) {
        s.seat = wl_registry_bind(registry, name, &wl_seat_interface, version < 4 ? version : 4);
        wl_seat_add_listener(s.seat, &seatListener, NULL);
    } else if (strcmp(interface, wl_data_device_manager_interface.name) == 0 && !s.dataDeviceManager) {
        s.dataDeviceVersion = version < 3 ? version : 3;
        s.dataDeviceManager = wl_registry_bind(registry, name, &wl_data_device_manager_interface, s.dataDeviceVersion);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !s.layerShell) {
        s.layerShell = wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1);
    } else if (strcmp(interface, wl_output_interface.name) == 0) {
        struct Output* o = calloc(1, sizeof *o);
        if (!o) {
            return;
        }
        o->name = name;
        o->scale = 1;
        o->wl = wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2);
        wl_output_add_listener(o->wl, &outputListener, o);
        o->next = s.outputs;
        s.outputs = o;
        if (s.mapped && s.layerShell) {
            mapOutput(o);
        }
    }
}

static void registryRemove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry;
    for (struct Output** link = &s.outputs; *link; link = &(*link)->next) {
        if ((*link)->name == name) {
            struct Output* gone = *link;
            unmapOutput(gone);
            wl_output_destroy(gone->wl);
            *link = gone->next;
            free(gone);
            return;
        }
    }
}

static const struct wl_registry_listener registryListener = {registryGlobal, registryRemove};

// --- the application's commands

static void command(const char* line) {
    if (strcmp(line, "map top") == 0) {
        setMapped(true, ZWLR_LAYER_SHELL_V1_LAYER_TOP);
    } else if (strcmp(line, "map overlay") == 0) {
        setMapped(true, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY);
    } else if (strcmp(line, "unmap") == 0) {
        setMapped(false, s.layer);
    } else if (strcmp(line, "island none") == 0) {
        s.island = false;
        coverIsland();
    } else {
        int x, y, w, h, end = 0;
        if (sscanf(line, "island %d %d %d %d%n", &x, &y, &w, &h, &end) == 4 && line[end] == '\0' && w > 0 &&
            h > 0 && w <= 16384 && h <= 16384 && abs(x) <= 1000000 && abs(y) <= 1000000) {
            if (!s.island || x != s.islandX || y != s.islandY || w != s.islandW || h != s.islandH) {
                s.island = true;
                s.islandX = x, s.islandY = y, s.islandW = w, s.islandH = h;
                coverIsland();
            }
        }
    }
}

static void readCommands(void) {
    char buffer[kCommandLimit];
    const ssize_t got = recv(s.socket, buffer, sizeof buffer - 1, MSG_DONTWAIT);
    if (got == 0) {
        exit(0); // the application closed its end
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return;
        }
        exit(0);
    }
    buffer[got] = '\0';
    char* save = NULL;
    for (char* line = strtok_r(buffer, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
        command(line);
    }
}

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--socket-fd") != 0) {
        fputs("usage: quillory-drag-sensor --socket-fd FD\n", stderr);
        return 2;
    }
    char* end = NULL;
    const long fd = strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || fd < 0 || fd > 1000) {
        fputs("quillory-drag-sensor: bad descriptor\n", stderr);
        return 2;
    }
    s.socket = (int)fd;
    // Ends with the application even when it can no longer say so.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) {
        return 0;
    }

    s.display = wl_display_connect(NULL);
    if (!s.display) {
        report("unsupported no-wayland-display\n");
        return 3;
    }
    struct wl_registry* registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(s.display);
    if (!s.compositor || !s.shm || !s.seat || !s.dataDeviceManager || !s.layerShell) {
        report(s.layerShell ? "unsupported no-data-device\n" : "unsupported no-layer-shell\n");
        return 3;
    }
    s.dataDevice = wl_data_device_manager_get_data_device(s.dataDeviceManager, s.seat);
    wl_data_device_add_listener(s.dataDevice, &deviceListener, NULL);
    wl_display_roundtrip(s.display);
    s.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    report("ready\n");

    struct pollfd fds[3] = {{wl_display_get_fd(s.display), POLLIN, 0}, {s.socket, POLLIN, 0}, {s.timer, POLLIN, 0}};
    for (;;) {
        while (wl_display_prepare_read(s.display) != 0) {
            if (wl_display_dispatch_pending(s.display) < 0) {
                return 1;
            }
        }
        if (wl_display_flush(s.display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(s.display);
            return 1;
        }
        if (poll(fds, 3, -1) < 0) {
            wl_display_cancel_read(s.display);
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(s.display) < 0) {
                return 1; // the compositor went away
            }
        } else {
            wl_display_cancel_read(s.display);
        }
        if (wl_display_dispatch_pending(s.display) < 0) {
            return 1;
        }
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
            readCommands();
        }
        if (fds[2].revents & POLLIN) {
            uint64_t expirations = 0;
            if (read(s.timer, &expirations, sizeof expirations) > 0 && s.mapped) {
                setMapped(false, s.layer);
            }
        }
    }
}
