// The plug-in's family parameter ids in the order its sync lists them, which is also the order
// of the page's catalogue: the one list the page and bridge tests hold both sides to.
export const FAMILY_PARAMETER_IDS = Object.freeze([
    "reverb_rt_mid", "reverb_size", "reverb_shape", "reverb_spread", "reverb_pre_delay", "reverb_diffusion",
    "reverb_bass_mult", "reverb_high_cut", "reverb_chorus", "reverb_random", "reverb_mix",
    "space_room_map", "space_early_level", "space_width", "space_depth", "space_wall_tone", "space_gate",
    "space_motion", "space_wet_mix",
    "time_delay_a", "time_delay_b", "time_feedback_a", "time_feedback_b", "time_x_feedback", "time_pan_motion",
    "time_diffusion", "time_mix",
    "pitch_pitch", "pitch_fine", "pitch_chorus_depth", "pitch_doppler_speed", "pitch_distance",
    "pitch_trace_width", "pitch_feedback", "pitch_mix",
    "mastering_input_trim", "mastering_width", "mastering_m_s_balance", "mastering_l_r_swap", "mastering_eq_freq",
    "mastering_eq_gain", "mastering_eq_q", "mastering_output",
    "dynamics_threshold", "dynamics_ratio", "dynamics_attack", "dynamics_release", "dynamics_knee",
    "dynamics_gate", "dynamics_sidechain", "dynamics_makeup",
    "classic_band_split_1", "classic_band_split_2", "classic_band_split_3", "classic_delay_a", "classic_delay_b",
    "classic_feedback", "classic_crossfeed", "classic_mix",
]);
