/*
 * A minimal lilv host that loads factory presets the way LV2 hosts do: it finds each preset
 * by its URI among the plug-in's presets, builds its state with lilv_state_new_from_world and
 * restores it into a fresh instance with lilv_state_restore. It then asks the instance to save
 * its state again and checks that the processor's saved state (JUCE's encoding of its bytes,
 * decoded here) is byte for byte the expected one.
 *
 *   lv2presetrestore PLUGIN_URI PRESET_URI STATE_FILE [PRESET_URI STATE_FILE]...
 *
 * Prints one line per preset; exits non-zero on the first failure. LV2_PATH chooses the bundle.
 */
#include "lv2hostfeatures.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


/* The value the plug-in stores under its state key on a save. */
static char* saved_text = NULL;
static LV2_URID state_key = 0;

static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                              uint32_t type, uint32_t flags) {
  (void)h; (void)type; (void)flags;
  if (key == state_key) {
    free(saved_text);
    saved_text = malloc(size + 1);
    memcpy(saved_text, value, size);
    saved_text[size] = '\0';
  }
  return LV2_STATE_SUCCESS;
}

/* JUCE's MemoryBlock text form: the byte count, '.', then six bits a character, least
 * significant bits first, from its own alphabet. Returns the byte count or -1. */
static long decode_juce_base64(const char* text, unsigned char** out) {
  static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
  char* dot = NULL;
  const long size = strtol(text, &dot, 10);
  if (dot == text || *dot != '.' || size < 0) return -1;
  *out = calloc((size_t)size + 1, 1);
  size_t bit = 0;
  for (const char* c = dot + 1; *c; ++c, bit += 6) {
    const char* at = strchr(alphabet, *c);
    if (!at) return -1;
    const unsigned value = (unsigned)(at - alphabet);
    for (unsigned b = 0; b < 6; ++b)
      if ((value >> b) & 1u && (bit + b) / 8 < (size_t)size) (*out)[(bit + b) / 8] |= (unsigned char)(1u << ((bit + b) % 8));
  }
  return size;
}

static long read_file(const char* path, unsigned char** out) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  *out = malloc((size_t)size + 1);
  const size_t got = fread(*out, 1, (size_t)size, f);
  fclose(f);
  return got == (size_t)size ? size : -1;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    fprintf(stderr, "usage: %s PLUGIN_URI PRESET_URI STATE_FILE [PRESET_URI STATE_FILE]...\n", argv[0]);
    return 2;
  }
  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  LilvNode* plugin_uri = lilv_new_uri(world, argv[1]);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), plugin_uri);
  if (!plugin) { fprintf(stderr, "no plug-in <%s>\n", argv[1]); return 3; }

  char key_uri[1024];
  snprintf(key_uri, sizeof key_uri, "%s:StateString", argv[1]);
  state_key = map_uri(NULL, key_uri);

  LV2_URID_Map map = {NULL, map_uri};
  LV2_URID_Unmap unmap = {NULL, unmap_uri};
  const float srate = 48000.0f;
  HostOptions opts;
  host_options_init(&opts, srate, 512, 65536);
  LV2_Feature f_map = {LV2_URID__map, &map}, f_unmap = {LV2_URID__unmap, &unmap};
  LV2_Feature f_opts = {LV2_OPTIONS__options, opts.options};
  LV2_Feature f_bounded = {LV2_BUF_SIZE__boundedBlockLength, NULL};
  const LV2_Feature* features[] = {&f_map, &f_unmap, &f_opts, &f_bounded, NULL};

  /* Presets are found as a host finds them: related to the plug-in, then loaded. */
  LilvNode* preset_class = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(plugin, preset_class);

  int failures = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    LilvNode* preset = lilv_new_uri(world, argv[i]);
    if (!lilv_nodes_contains(presets, preset)) {
      printf("FAIL %s: not among the plug-in's presets\n", argv[i]);
      ++failures;
      lilv_node_free(preset);
      continue;
    }
    lilv_world_load_resource(world, preset);
    LilvState* state = lilv_state_new_from_world(world, &map, preset);
    LilvInstance* instance = lilv_plugin_instantiate(plugin, srate, features);
    const LV2_State_Interface* iface = instance
        ? (const LV2_State_Interface*)lilv_instance_get_extension_data(instance, LV2_STATE__interface) : NULL;
    unsigned char *expected = NULL, *restored = NULL;
    const long expected_size = read_file(argv[i + 1], &expected);
    long restored_size = -1;
    if (state && iface) {
      lilv_state_restore(state, instance, NULL, NULL, 0, features);
      free(saved_text);
      saved_text = NULL;
      iface->save(lilv_instance_get_handle(instance), store, NULL, 0, features);
      if (saved_text) restored_size = decode_juce_base64(saved_text, &restored);
    }
    const int same = expected_size > 0 && restored_size == expected_size && !memcmp(expected, restored, (size_t)expected_size);
    printf("%s %s: %s\n", same ? "ok" : "FAIL", argv[i],
           !state ? "lilv built no state" : !iface ? "no state interface"
           : same ? "the processor saves the preset's state again" : "the processor's state differs");
    failures += !same;
    free(expected);
    free(restored);
    if (instance) lilv_instance_free(instance);
    if (state) lilv_state_free(state);
    lilv_node_free(preset);
  }
  lilv_nodes_free(presets);
  lilv_node_free(preset_class);
  lilv_node_free(plugin_uri);
  lilv_world_free(world);
  return failures ? 1 : 0;
}
