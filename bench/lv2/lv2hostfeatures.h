/* What the lilv hosts of this tree offer a plug-in: urid:map and urid:unmap over one process-wide
 * table, and the options JUCE's (and DPF's) plug-ins read on instantiation. */
#ifndef ORBEL_LV2_HOST_FEATURES_H
#define ORBEL_LV2_HOST_FEATURES_H

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define MAX_URIS 1024

static char* uris[MAX_URIS];
static uint32_t n_uris = 0;

static LV2_URID map_uri(LV2_URID_Map_Handle h, const char* uri) {
  (void)h;
  for (uint32_t i = 0; i < n_uris; ++i)
    if (!strcmp(uris[i], uri)) return i + 1;
  if (n_uris == MAX_URIS) return 0;
  uris[n_uris] = strdup(uri);
  return ++n_uris;
}
static const char* unmap_uri(LV2_URID_Unmap_Handle h, LV2_URID id) {
  (void)h;
  return (id >= 1 && id <= n_uris) ? uris[id - 1] : NULL;
}

/* The values live beside the options that point at them: keep the struct in place while the
 * plug-in instance lives. */
typedef struct {
  float sample_rate;
  int32_t min_block, max_block, nominal_block, sequence_size;
  LV2_Options_Option options[6];
} HostOptions;

static void host_options_init(HostOptions* o, float sample_rate, int32_t block, int32_t sequence_size) {
  o->sample_rate = sample_rate;
  o->min_block = 1;
  o->max_block = o->nominal_block = block;
  o->sequence_size = sequence_size;
  const LV2_URID t_int = map_uri(NULL, LV2_ATOM__Int), t_float = map_uri(NULL, LV2_ATOM__Float);
  const LV2_Options_Option options[6] = {
    {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_PARAMETERS__sampleRate), sizeof(float), t_float, &o->sample_rate},
    {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), t_int, &o->min_block},
    {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), t_int, &o->max_block},
    {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), t_int, &o->nominal_block},
    {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), t_int, &o->sequence_size},
    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL}};
  memcpy(o->options, options, sizeof options);
}

#endif
