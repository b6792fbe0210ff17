"use strict";
// app.js — 1 Events  2 Catalogue  3 Page state  4 Preset synthesis  5 Bridge  6 Controller
//          7 Meters  8 Help  9 Canvas views  10 Reverb envelope  11 Dialogs  12 Start
//
// One closure keeps the page's names out of the global scope that the plug-in's injected
// bridge script shares; tests reach the pure parts through window.TovarelOrbel.
(() => {

// ==== 1. Events: every event name, once ====================================================

const EVENTS = Object.freeze({
    parameterChanged: "sorvelParameterChanged",
    requestImpulseResponse: "sorvelRequestImpulseResponse",
    uiContext: "drovenaUiContext",
    saveFeedback: "drovenaSaveFeedback",
    parameterSync: "sorvelParameterSync",
    samplerState: "sorvelSamplerState",
    levels: "sorvelLevels",
    impulseResponse: "sorvelImpulseResponse",
    feedbackSaved: "drovenaFeedbackSaved",
});

// ==== 2. Catalogue: families, banks, programs, parameter sets, descriptions ===============

function p(name, value, min, max, unit, help) {
    return { name, value, min, max, unit, help };
}

function bank(number, name, type, programs) {
    return { number, name, type, programs };
}

const CHARACTERS = ["Soft", "Clear", "Warm", "Wide", "Close", "Deep", "Airy", "Dense", "Slow", "Floating"];

function characterBank(number, name, type) {
    return bank(number, name, type, CHARACTERS.map((character) => name + " / " + character));
}

const HELP_MIX = "원음과 처리음의 비율입니다. 센드 효과에는 1로 설정하세요.";
const HELP_DIFFUSION = "올패스 확산량입니다. 높이면 반사와 반복음이 부드러워집니다.";
const HELP_GATE = "게이트 양을 조절합니다. 현재 엔진의 단위를 확인하세요.";
const HELP_THRESHOLD = "현재 효과가 반응하는 기준 입력 레벨입니다.";
const HELP_FEEDBACK = "처리음을 입력으로 되돌려 보내는 반복량입니다.";
const HELP_DELAY_A = "A 경로의 딜레이 시간입니다.";
const HELP_DELAY_B = "B 경로의 딜레이 시간입니다.";

const families = [
    {
        id: "reverb", name: "Reverb", hint: "Banks 1-4, 11-14, 18-19", visual: "3D Reverb Envelope",
        banks: [
            characterBank(1, "Open Halls", "reverb"),
            characterBank(2, "Close Rooms", "reverb"),
            characterBank(3, "Angular Reflections", "space"),
            characterBank(4, "Silk Plates", "reverb"),
            characterBank(11, "Drifting Halls", "reverb"),
            characterBank(12, "Moving Rooms", "space"),
            characterBank(13, "Near Reflections", "space"),
            characterBank(14, "Scene Depth", "space"),
            characterBank(18, "Low Band Echoes", "classic"),
            characterBank(19, "Mid Band Echoes", "classic"),
        ],
        params: [
            p("RT Mid", 5.8, 0.2, 24, "sec", "중역 잔향이 감쇠하는 시간을 초 단위로 설정합니다."),
            p("Size", 1.18, 0.3, 1.9, "x", "잔향 딜레이의 길이 배율입니다. 반사 간격과 공명 밀도가 달라집니다."),
            p("Shape", 0.62, 0, 1, "", "초기 반사의 에너지 분포를 조절합니다."),
            p("Spread", 0.78, 0, 1, "", "잔향의 스테레오 폭입니다. 0이면 좌우가 같은 신호가 됩니다."),
            p("Pre Delay", 32, 0, 180, "ms", "입력 뒤에 잔향이 시작되기까지의 시간입니다."),
            p("Diffusion", 0.82, 0, 1, "", HELP_DIFFUSION),
            p("Bass Mult", 1.32, 0.4, 2.4, "x", "저역 잔향 시간을 RT Mid의 배수로 설정합니다."),
            p("High Cut", 6600, 800, 15000, "Hz", "잔향의 고역 감쇠입니다. 낮추면 테일이 어두워집니다."),
            p("Chorus", 0.2, 0, 1, "", "잔향 딜레이에 주기적인 변조를 더합니다."),
            p("Random", 0, 0, 1, "", "각 딜레이의 불규칙한 변조 깊이입니다."),
            p("Mix", 0.36, 0, 1, "", HELP_MIX),
        ],
    },
    {
        id: "space", name: "Space", hint: "Reflections / Motion / Depth", visual: "Spatial Reflection Map",
        banks: [],
        params: [
            p("Room Map", 0.54, 0, 1, "", "초기 반사 패턴의 모핑. 아래쪽은 촘촘하고 앞쪽으로 몰린 작은 방 패턴, 위쪽은 넓고 불규칙한 홀 바닥 패턴입니다. 같은 Depth라도 반사의 배치가 달라져 공간의 인상이 바뀝니다."),
            p("Early Level", 0.66, 0, 1, "", "초기 반사(첫 80ms 안의 벽 반사들)의 레벨. 높이면 소스가 벽 가까이 있는 듯 또렷한 반사가 들리고, 낮추면 잔향 바닥만 남아 멀고 부드러운 인상이 됩니다."),
            p("Width", 0.88, 0, 1, "", "반사 이미지의 좌우 폭. 0이면 완전 모노(양 채널 동일), 1이면 홀수/짝수 반사가 좌우로 갈라져 최대 폭이 됩니다."),
            p("Depth", 0.72, 0, 1, "", "반사 간격과 후반 잔향 길이를 함께 조절합니다."),
            p("Wall Tone", 0.46, 0, 1, "", "반사음과 후반 잔향의 밝기입니다."),
            p("Gate", 0.24, 0, 1, "", HELP_GATE),
            p("Motion", 0.38, 0, 1, "", "반사 시간에 미세한 움직임을 더합니다."),
            p("Wet Mix", 0.34, 0, 1, "", "원음과 공간 처리음의 비율입니다."),
        ],
    },
    {
        id: "time", name: "Time", hint: "Banks 5-8, 15", visual: "Delay / Pitch Trace",
        banks: [
            characterBank(5, "Echo Textures", "time"),
            characterBank(6, "Offset Echoes", "time"),
            bank(7, "Capture Studio", "time", ["Stereo 2s", "Mono 4s", "Mono 1s", "Half Speed 2s", "Reverse 2s",
                                               "Stereo Hit 1s", "Half Speed Hit", "Reverse Hit", "Stereo 8s", "Mono 16s"]),
            characterBank(8, "Pitch Motion", "pitch"),
            characterBank(15, "Diffuse Echoes", "time"),
        ],
        params: [
            p("Delay A", 120, 0, 2000, "ms", HELP_DELAY_A),
            p("Delay B", 248, 0, 2000, "ms", HELP_DELAY_B),
            p("Feedback A", 0.34, 0, 0.96, "", "왼쪽 라인의 반복량. 0이면 한 번만, 올릴수록 반복이 길게 이어집니다. A·B·X-Feedback의 합이 위험 영역에 들어가면 내부에서 자동 정규화되어 절대 발산하지 않습니다."),
            p("Feedback B", 0.28, 0, 0.96, "", "오른쪽 라인의 반복량. Feedback A와 다르게 두면 좌우 꼬리 길이가 달라져 공간이 비대칭으로 살아납니다."),
            p("X-Feedback", 0.18, 0, 0.9, "", "좌↔우 교차 피드백. 반복이 반대 채널로 넘어가며 핑퐁이 됩니다. 높일수록 두 라인이 섞여 스테레오 이미지가 회전하는 느낌이 납니다."),
            p("Pan Motion", 0.42, 0, 1, "", "처리음의 주기적인 좌우 이동입니다."),
            p("Diffusion", 0.24, 0, 1, "", HELP_DIFFUSION),
            p("Mix", 0.38, 0, 1, "", HELP_MIX),
        ],
    },
    {
        id: "pitch", name: "Pitch", hint: "Pitch/Doppler / Chorus", visual: "Spectrum Trace",
        banks: [],
        params: [
            p("Pitch", 0, -12, 12, "st", "반음 단위 피치 이동입니다. Fine 값과 합산됩니다."),
            p("Fine", 0, -100, 100, "ct", "센트 단위 미세 피치 이동입니다."),
            p("Chorus Depth", 0.44, 0, 1, "", "피치 경로에 더하는 변조의 깊이입니다."),
            p("Doppler Speed", 0.52, 0, 1, "", "피치와 딜레이 변조의 속도입니다."),
            p("Distance", 0.66, 0, 1, "", "도플러 이동의 진폭(가상 경로의 거리). 멀수록 접근/이탈 시 피치 굴곡과 딜레이 변화가 커집니다."),
            p("Trace Width", 0.72, 0, 1, "", "좌우 변조 위상의 어긋남. 0이면 양 채널이 같이 움직이고, 올리면 좌우가 다른 궤적을 그려 이동감이 입체적이 됩니다."),
            p("Feedback", 0.18, 0, 0.9, "", HELP_FEEDBACK),
            p("Mix", 0.36, 0, 1, "", HELP_MIX),
        ],
    },
    {
        id: "mastering", name: "Mastering", hint: "Bank 9 / Test & Reference", visual: "EQ / Stereo Field",
        banks: [
            characterBank(9, "Stereo Tools", "mastering"),
            bank(17, "Signal Tools", "reference", ["Bass 80 Hz", "Mid 400 Hz", "Presence 2 kHz", "Reference 1 kHz", "Treble 8 kHz",
                                                 "Sweep", "Impulse", "Tuning 440 Hz", "Noise", "Input Monitor"]),
        ],
        params: [
            p("Input Trim", 0, -24, 12, "dB", "처리 전 입력 레벨입니다."),
            p("Width", 1, 0, 2, "x", "스테레오 폭(M/S의 사이드 성분 배율). 0이면 완전 모노, 1이면 원본, 2면 사이드가 두 배로 넓어집니다. 모노 호환 확인에도 유용합니다."),
            p("M/S Balance", 0, -1, 1, "", "중앙과 측면 신호의 균형입니다."),
            p("L/R Swap", 0, 0, 1, "", "0.5 이상에서 좌우 채널을 교환합니다."),
            p("EQ Freq", 1000, 20, 20000, "Hz", "EQ 밴드의 중심 주파수입니다."),
            p("EQ Gain", 0, -18, 18, "dB", "EQ 밴드의 부스트/컷. 0이면 EQ가 완전히 투명합니다(하네스로 검증된 사양)."),
            p("EQ Q", 1.2, 0.2, 12, "Q", "EQ 밴드 폭입니다. 큰 값일수록 좁은 대역을 처리합니다."),
            p("Output", 0, -24, 12, "dB", "최종 출력 트림. EQ·폭 조정으로 변한 레벨을 여기서 보상합니다."),
        ],
    },
    {
        id: "dynamics", name: "Dynamics", hint: "Banks 10, 16", visual: "Transfer Curve",
        banks: [
            characterBank(10, "Envelope Control", "dynamics"),
            characterBank(16, "Transient Shaping", "dynamics"),
        ],
        params: [
            p("Threshold", -18, -60, 0, "dB", HELP_THRESHOLD),
            p("Ratio", 4, 1, 20, ":1", "임계값을 넘는 신호의 압축비입니다."),
            p("Attack", 18, 0.1, 120, "ms", "압축이 걸리기까지의 시간. 짧으면 트랜지언트까지 눌러 단단해지고, 길면 어택을 통과시켜 펀치가 삽니다."),
            p("Release", 240, 20, 1800, "ms", "압축이 풀리는 시간. 짧으면 밀도가 높아지지만 펌핑이 생길 수 있고, 길면 자연스럽지만 둔해집니다. 곡의 템포에 맞추는 것이 정석입니다."),
            p("Knee", 0.42, 0, 1, "", "임계값 부근의 곡선 부드러움(최대 18dB 폭). 소프트니는 압축의 시작이 들리지 않게 하고, 하드니(0)는 또렷한 컴프 질감을 줍니다."),
            p("Gate", -54, -80, -12, "dB", HELP_GATE),
            p("Sidechain", 120, 20, 4000, "Hz", "검출기 앞의 하이패스. 올리면 킥/베이스가 압축을 덜 흔들어 펌핑이 줄어듭니다 — 저역이 큰 소스에 특히 유용합니다."),
            p("Makeup", 3, -12, 18, "dB", "압축으로 줄어든 레벨의 보상 게인."),
        ],
    },
    {
        id: "classic", name: "Classic", hint: "Spectral delay collections", visual: "Spectral Delay Editor",
        banks: [
            characterBank(18, "Low Band Echoes", "classic"),
            characterBank(19, "Mid Band Echoes", "classic"),
            characterBank(20, "High Band Echoes", "classic"),
            characterBank(21, "Spectral Echoes", "classic-time"),
        ],
        params: [
            p("Band Split 1", 140, 40, 600, "Hz", "4밴드 딜레이의 첫 번째 대역 분할 주파수입니다."),
            p("Band Split 2", 520, 120, 1600, "Hz", "두 번째 크로스오버(저중역/중역 경계). 크로스오버들은 항상 순서가 유지되도록 내부에서 정렬됩니다."),
            p("Band Split 3", 1800, 500, 6000, "Hz", "세 번째 크로스오버(중역/고역 경계). 네 밴드는 딜레이·피드백이 없을 때 원음으로 정확히 합쳐집니다(하네스 검증)."),
            p("Delay A", 84, 0, 1200, "ms", HELP_DELAY_A),
            p("Delay B", 192, 0, 1200, "ms", HELP_DELAY_B),
            p("Feedback", 0.38, 0, 0.92, "", HELP_FEEDBACK),
            p("Crossfeed", 0.22, 0, 1, "", "반복음이 반대 채널로 넘어가는 양입니다."),
            p("Mix", 0.42, 0, 1, "", HELP_MIX),
        ],
    },
];

const FAMILY = Object.freeze({ reverb: 0, space: 1, time: 2, pitch: 3, mastering: 4, dynamics: 5, classic: 6 });
const SAMPLER_BANK = 7;
const SIGNAL_TOOL_BANK = 17;

function slugParamName(name) {
    return String(name).toLowerCase()
        .replace(/\+/g, "plus")
        .replace(/&/g, "and")
        .replace(/[^a-z0-9]+/g, "_")
        .replace(/^_+|_+$/g, "");
}

for (const family of families) {
    for (const param of family.params) {
        param.id = family.id + "_" + slugParamName(param.name);
        param.baseValue = param.value;
    }
}

// Space browses the Reverb banks of type "space" and Pitch browses Time's bank 8 and
// Classic's bank 20: the very same records, so a bank is one set of programs wherever it shows.
families[FAMILY.space].banks = families[FAMILY.reverb].banks.filter((b) => b.type === "space");
families[FAMILY.pitch].banks = [families[FAMILY.time].banks[3], families[FAMILY.classic].banks[2]];

let samplerParamSet = null;
let diagParamSet = null;

function samplerParams() {
    if (!samplerParamSet) {
        samplerParamSet = [
            p("Length", 2.7, 0.1, 21.8, "s", "녹음 길이입니다. 스테레오 최대 10.9초, 모노 최대 21.8초입니다."),
            p("Rate", 100, -100, 199, "%", "재생 속도와 방향입니다. 음수는 역재생, 0은 정지입니다."),
            p("Trigger", 1, 0, 2, "", "녹음 시작 조건입니다. 0은 수동, 1은 입력 레벨, 2는 호스트 재생입니다."),
            p("Threshold", -24, -60, 0, "dB", HELP_THRESHOLD),
            p("Mark", 5, 0, 20, "ms", "트리거 직전의 오디오를 보존하는 길이입니다."),
            p("Fade", 5, 0, 50, "ms", "루프 경계(머리/꼬리)의 페이드 길이. 루프가 도는 지점의 클릭을 없앱니다. 역재생 시에는 꼬리가 진입점이 되므로 양 끝에 모두 적용됩니다."),
            p("Channels", 1, 0, 1, "", "0은 왼쪽 입력 모노, 1은 스테레오 녹음입니다."),
            p("Mix", 1, 0, 1, "", HELP_MIX),
        ];
        const ids = ["sampler_length", "sampler_rate", "sampler_trigger", "sampler_threshold",
                     "sampler_mark", "sampler_fade", "sampler_channels", "sampler_mix"];
        samplerParamSet.forEach((param, i) => { param.id = ids[i]; });
    }
    return samplerParamSet;
}

function diagParams() {
    if (!diagParamSet) {
        diagParamSet = [
            p("Mode", 1, 0, 4, "", "0 Normal / 1 Tone / 2 Sweep / 3 Noise / 4 Impulse. 뱅크 17을 벗어나면 자동으로 Normal로 돌아갑니다."),
            p("Frequency", 1000, 20, 20000, "Hz", "내장 테스트 신호의 주파수입니다."),
            p("Level", -12, -30, 0, "dB", "내장 테스트 신호의 출력 레벨입니다."),
        ];
        const ids = ["diagnosticMode", "diagnosticFrequency", "diagnosticLevel"];
        diagParamSet.forEach((param, i) => { param.id = ids[i]; });
    }
    return diagParamSet;
}

// Keyed by the program's key digit: "1" to "9" for programs 1 to 9, "0" for program 10.
const samplerPrograms = {
    "1": { len: 2, ch: 1, rate: 100, mark: 4 },
    "2": { len: 4, ch: 0, rate: 100, mark: 4 },
    "3": { len: 1, ch: 0, rate: 100, mark: 4 },
    "4": { len: 2, ch: 0, rate: 50, mark: 4 },
    "5": { len: 2, ch: 0, rate: -100, mark: 4 },
    "6": { len: 1, ch: 1, rate: 100, mark: 0 },
    "7": { len: 1, ch: 0, rate: 50, mark: 0 },
    "8": { len: 1, ch: 0, rate: -100, mark: 0 },
    "9": { len: 8, ch: 1, rate: 100, mark: 4 },
    "0": { len: 16, ch: 0, rate: 100, mark: 4 },
};

const diagPrograms = {
    "1": { mode: 1, freq: 80, level: -24 },
    "2": { mode: 1, freq: 400, level: -24 },
    "3": { mode: 1, freq: 2000, level: -24 },
    "4": { mode: 1, freq: 1000, level: -24 },
    "5": { mode: 1, freq: 8000, level: -24 },
    "6": { mode: 2, freq: 1000, level: -24 },
    "7": { mode: 4, freq: 1000, level: -24 },
    "8": { mode: 1, freq: 440, level: -24 },
    "9": { mode: 3, freq: 1000, level: -24 },
    "0": { mode: 0, freq: 1000, level: -24 },
};

const bankDescriptions = {
    1: "넓고 자연스러운 홀 테일. 보컬, 피아노와 오케스트라에 어울립니다.",
    2: "짧고 선명한 룸 반사. 드럼과 어쿠스틱 악기에 거리감을 더합니다.",
    3: "각진 초기 반사 패턴. 소스를 낯선 구조의 공간 안에 배치합니다.",
    4: "매끈하고 밀도 높은 플레이트. 보컬과 스네어에 윤기와 길이를 더합니다.",
    5: "리듬을 만드는 다중 에코 질감. 템포 기반 소스와 사운드 디자인에 적합합니다.",
    6: "좌우 시간이 어긋난 스테레오 에코. 폭과 움직임을 또렷하게 만듭니다.",
    7: "입력을 캡처해 속도와 방향을 바꾸는 샘플러 프로그램입니다.",
    8: "딜레이와 피치 이동을 결합한 모션 효과. 패드와 전환 효과에 적합합니다.",
    9: "M/S 폭과 톤을 다듬는 스테레오 도구. 믹스 버스와 마스터 점검용입니다.",
    10: "레벨 곡선과 어택을 정돈하는 다이내믹 처리. 트랙의 밀도와 펀치를 조절합니다.",
    11: "느리게 움직이는 대형 홀. 긴 음과 앰비언트 소스에 깊이를 만듭니다.",
    12: "반사 위치가 미세하게 움직이는 룸. 정적인 소스에 생동감을 더합니다.",
    13: "가까운 벽의 초기 반사를 강조해 소스의 위치와 존재감을 선명하게 합니다.",
    14: "전후 거리와 잔향 바닥을 함께 설계해 장면의 깊이를 확장합니다.",
    15: "반복음을 부드러운 잔향으로 번지게 하는 확산 에코입니다.",
    16: "어택과 릴리즈를 강조한 트랜지언트 처리. 타격감이나 부드러움을 설계합니다.",
    17: "주파수, 임펄스, 노이즈와 모니터 신호를 제공하는 진단 도구입니다.",
    18: "저역 반복을 독립적으로 형성해 무게감 있는 리듬 공간을 만듭니다.",
    19: "중역 반복을 분리해 보컬과 악기의 리듬 윤곽을 만듭니다.",
    20: "고역 반복을 가볍게 분산해 밝고 섬세한 움직임을 더합니다.",
    21: "주파수 대역마다 다른 반복과 피드백을 적용하는 스펙트럴 에코입니다.",
};

const characterDescriptions = {
    Soft: "고역과 초기 반사를 부드럽게 눌러 자연스럽게 뒤로 물러납니다.",
    Clear: "초기 윤곽과 명료도를 살려 복잡한 믹스에서도 또렷합니다.",
    Warm: "저중역의 잔향 밀도를 높이고 고역을 차분하게 정리합니다.",
    Wide: "좌우 상관도를 낮춰 넓은 스테레오 이미지를 만듭니다.",
    Close: "짧은 반사 간격으로 소스 가까이에 공간 경계를 형성합니다.",
    Deep: "전후 거리와 테일의 무게를 늘려 깊은 원근감을 만듭니다.",
    Airy: "고역의 개방감과 가벼운 확산을 살린 밝은 변형입니다.",
    Dense: "반사 밀도와 확산을 높여 빈틈 없는 잔향 바닥을 만듭니다.",
    Slow: "형성과 움직임이 느린 긴 호흡의 변형입니다.",
    Floating: "미세한 변조로 고정되지 않고 떠다니는 듯한 공간을 만듭니다.",
};

const specialProgramDescriptions = {
    "Stereo 2s": "스테레오 입력을 최대 2초간 캡처해 원래 속도로 재생합니다.",
    "Mono 4s": "모노 입력을 4초간 캡처해 긴 프레이즈를 반복합니다.",
    "Mono 1s": "짧은 모노 조각을 캡처해 리듬 반복에 사용합니다.",
    "Half Speed 2s": "2초 캡처를 절반 속도로 재생해 한 옥타브 낮고 길게 만듭니다.",
    "Reverse 2s": "2초 캡처를 역방향으로 재생해 스웰 효과를 만듭니다.",
    "Stereo Hit 1s": "짧은 스테레오 타격음을 즉시 캡처하고 반복합니다.",
    "Half Speed Hit": "짧은 타격음을 절반 속도로 늘여 무겁게 재생합니다.",
    "Reverse Hit": "짧은 타격음을 역재생해 전환용 흡입 효과를 만듭니다.",
    "Stereo 8s": "긴 스테레오 구간을 캡처해 루프와 텍스처를 만듭니다.",
    "Mono 16s": "최장 모노 캡처로 긴 배경 루프와 사운드 디자인에 사용합니다.",
    "Bass 80 Hz": "80 Hz 사인 톤으로 저역 응답과 라우팅을 확인합니다.",
    "Mid 400 Hz": "400 Hz 사인 톤으로 저중역 레벨과 공진을 확인합니다.",
    "Presence 2 kHz": "2 kHz 사인 톤으로 프레즌스 대역과 채널 균형을 확인합니다.",
    "Reference 1 kHz": "1 kHz 기준 톤으로 레벨과 신호 경로를 교정합니다.",
    "Treble 8 kHz": "8 kHz 사인 톤으로 고역 응답과 노이즈를 확인합니다.",
    "Sweep": "가청 대역을 연속 스윕해 주파수 응답과 공진을 찾습니다.",
    "Impulse": "단일 임펄스로 지연, 잔향과 시스템 응답을 확인합니다.",
    "Tuning 440 Hz": "A4 440 Hz 기준음으로 악기와 피치 경로를 점검합니다.",
    "Noise": "광대역 노이즈로 주파수 균형과 채널 응답을 확인합니다.",
    "Input Monitor": "효과를 더하지 않고 입력 신호와 라우팅을 감시합니다.",
};

function presetDescription(bankRecord, programName) {
    if (Object.prototype.hasOwnProperty.call(specialProgramDescriptions, programName))
        return specialProgramDescriptions[programName];
    const cut = programName.lastIndexOf(" / ");
    const character = cut >= 0 ? programName.slice(cut + 3) : "";
    const parts = [bankDescriptions[bankRecord.number],
                   Object.prototype.hasOwnProperty.call(characterDescriptions, character) ? characterDescriptions[character] : undefined];
    return parts.filter((text) => text).join(" ");
}

function paramInSet(set, name) {
    return set.find((param) => param.name === name);
}

function paramByName(name, family = currentFamily()) {
    return paramInSet(family.params, name);
}

function clamp(value, min, max) {
    return Math.min(Math.max(value, min), max);
}

function twoDigits(number) {
    return String(number).padStart(2, "0");
}

// ==== 3. Page state ========================================================================

let familyIndex = 0;
let bankIndex = 0;
let programIndex = 0;
let presetLabelKnown = true;
let helpMode = false;
let editMachine = "a";
let machineAContext = null;
let machineBEngine = 0;
let machineControlTouchAt = 0;
let uiStateReady = false;
let uiStateRevision = -1;
let samplerRecord = false;
let samplerPlay = false;
let samplerLiveState = 0;
let samplerLiveSeconds = 0;
let helpTarget = null;

function currentFamily() {
    return families[familyIndex];
}

function currentBank() {
    const banks = currentFamily().banks;
    return banks[Math.min(bankIndex, banks.length - 1)];
}

function currentProgram() {
    const programs = currentBank().programs;
    return programs[programIndex] !== undefined ? programs[programIndex] : programs[0];
}

function showingSamplerBank() {
    return familyIndex === FAMILY.time && currentBank().number === SAMPLER_BANK;
}

function showingSignalToolBank() {
    return familyIndex === FAMILY.mastering && currentBank().number === SIGNAL_TOOL_BANK;
}

function programKey() {
    return String((programIndex + 1) % 10);
}

function now() {
    return performance.now();
}

// ==== 4. Preset synthesis: factory values and the push to the plug-in =====================

function presetValueForParam(family, bankNumber, position, param) {
    const B = bankNumber, P = position;
    const D = param.baseValue;
    const span = param.max - param.min;
    // Bank tone in thirds from -1 to 1; wave and alt swing smoothly with program and bank.
    const T = ((B % 7) - 3) / 3;
    const W = Math.sin(P * 1.73 + B * 0.31);
    const A = Math.cos(P * 0.91 + B * 0.47);
    let value = D;

    if (family.id === "reverb") {
        switch (param.name) {
            case "RT Mid": value = D * (0.62 + 0.07 * P) * (1 + 0.05 * T); break;
            case "Size": value = D * (0.82 + 0.032 * P); break;
            case "Shape": value = 0.28 + ((0.071 * P + 0.013 * B) % 0.56); break;
            case "Spread": value = 0.42 + ((0.053 * P + 0.017 * B) % 0.48); break;
            case "Pre Delay": value = Math.max(0, D + 22 * W + 3.5 * (P - 5)); break;
            case "Diffusion": value = 0.48 + ((0.061 * P + 0.019 * B) % 0.46); break;
            case "Bass Mult": value = D * (1 + 0.16 * W + 0.05 * T); break;
            case "High Cut": value = D + 2600 * A + 310 * (P - 5); break;
            case "Chorus": value = Math.max(0.04, D + 0.18 * W); break;
            case "Random": value = B === 11 ? 0.15 + 0.055 * P : 0; break;
            case "Mix": value = D + 0.08 * A; break;
        }
    } else if (family.id === "dynamics") {
        switch (param.name) {
            case "Threshold": value = -10 - 4.2 * P + 6 * T; break;
            case "Ratio": value = 1.4 + 1.45 * P; break;
            case "Attack": value = 2 + 5.6 * P + 20 * Math.max(0, W); break;
            case "Release": value = 70 + 95 * P + 420 * Math.max(0, A); break;
            case "Knee": value = 0.12 + ((0.083 * P) % 0.72); break;
            case "Gate": value = -72 + 4.7 * P; break;
            case "Sidechain": value = 80 + 260 * P; break;
            case "Makeup": value = -2 + 1.15 * P; break;
        }
    } else if (family.id === "time" || family.id === "classic") {
        const lowerName = param.name.toLowerCase();
        if (param.unit === "ms")
            value = D * (0.55 + 0.13 * P) + 30 * T;
        else if (lowerName.includes("feedback") || lowerName.includes("cross"))
            value = D + 0.18 * W;
        else
            value = D + 0.08 * W * span;
    } else {
        value = D + 0.12 * W * span + 0.04 * A * span;
    }
    return clamp(value, param.min, param.max);
}

function applyProgramPreset() {
    presetLabelKnown = true;
    if (showingSamplerBank()) {
        applySamplerProgram();
        return;
    }
    if (showingSignalToolBank()) {
        applyDiagProgram();
        return;
    }
    const family = currentFamily();
    const bankNumber = currentBank().number;
    for (const param of family.params)
        param.value = presetValueForParam(family, bankNumber, programIndex + 1, param);
}

function applySamplerProgram() {
    const set = samplerParams();
    const row = samplerPrograms[programKey()];
    paramInSet(set, "Length").value = row.len;
    paramInSet(set, "Channels").value = row.ch;
    paramInSet(set, "Rate").value = row.rate;
    paramInSet(set, "Mark").value = row.mark;
    samplerRecord = false;
    samplerPlay = false;
}

function applyDiagProgram() {
    const set = diagParams();
    const row = diagPrograms[programKey()];
    paramInSet(set, "Mode").value = row.mode;
    paramInSet(set, "Frequency").value = row.freq;
    paramInSet(set, "Level").value = row.level;
}

function sendEngineSelection() {
    // Target and value are fixed now: a machine click before the deferred emit fires
    // must not redirect a selection made for the other machine.
    const toMachineB = editMachine === "b";
    const value = toMachineB ? familyIndex + 1 : familyIndex;
    if (toMachineB) {
        machineControlTouchAt = now();
        machineBEngine = value;
        renderMachineButtons();
    }
    deferEmit(() => parameterPayload(toMachineB ? "engine_b" : "engine", value, toMachineB ? "Machine B Engine" : "Engine"));
}

function sendSamplerState() {
    const onSamplerBank = currentBank().number === SAMPLER_BANK;
    sendHostParameter("sampler_enable", onSamplerBank ? 1 : 0);
    if (!onSamplerBank) {
        // Latches left on would keep the plug-in recording or looping behind another bank.
        samplerRecord = false;
        samplerPlay = false;
    }
    sendHostParameter("sampler_record", samplerRecord ? 1 : 0);
    sendHostParameter("sampler_play", samplerPlay ? 1 : 0);
}

function sendDiagState() {
    if (currentBank().number === SIGNAL_TOOL_BANK) {
        for (const param of diagParams())
            sendParameterToHost(param);
    } else {
        sendHostParameter("diagnosticMode", 0);
    }
}

function sendCurrentParamsToHost() {
    sendEngineSelection();
    sendSamplerState();
    sendDiagState();
    if (showingSamplerBank()) {
        for (const param of samplerParams())
            sendParameterToHost(param);
        return;
    }
    if (showingSignalToolBank())
        return;
    for (const param of currentFamily().params)
        sendParameterToHost(param);
}

// ==== 5. Bridge: the only code that touches window.__JUCE__ ===============================

function bridgeBackend() {
    const juce = window.__JUCE__;
    const backend = juce && juce.backend;
    return backend && typeof backend.emitEvent === "function" ? backend : null;
}

const bridgePresentAtStart = bridgeBackend() !== null;

function emitToHost(name, payload) {
    const backend = bridgeBackend();
    if (!backend)
        return;
    try {
        backend.emitEvent(name, payload);
    } catch (error) {
        window.__sorvelBridgeError = error && error.message !== undefined ? String(error.message) : String(error);
    }
}

function listenToHost(name, handler) {
    const juce = window.__JUCE__;
    const backend = juce && juce.backend;
    if (backend && typeof backend.addEventListener === "function")
        backend.addEventListener(name, handler);
}

// Every parameter emit waits for a zero-delay timer so that a burst leaves in call order
// after the current handler, carrying the family, bank and program shown when it fires.
function deferEmit(makePayload) {
    setTimeout(() => emitToHost(EVENTS.parameterChanged, makePayload()), 0);
}

function parameterPayload(paramId, value, name) {
    return {
        paramId,
        value: Number(value),
        name,
        family: currentFamily().id,
        bank: currentBank().number,
        program: programIndex,
    };
}

function sendParameterToHost(param) {
    if (!param.id)
        return;
    deferEmit(() => parameterPayload(param.id, param.value, param.name));
}

function sendHostParameter(id, value) {
    deferEmit(() => parameterPayload(id, value, id));
}

function uiContext() {
    return {
        familyIndex,
        bankIndex,
        programIndex,
        editMachine,
        machineAContext: machineAContext ? { ...machineAContext } : null,
        presetLabelKnown,
    };
}

function saveUiContext() {
    if (uiStateReady)
        emitToHost(EVENTS.uiContext, uiContext());
}

function requestImpulseResponse() {
    const family = currentFamily().id;
    setTimeout(() => emitToHost(EVENTS.requestImpulseResponse, { family }), 0);
}

// ==== 6. Controller: navigation, machines, routing, parameter cards, host sync ============

const $ = (id) => document.getElementById(id);

function isPlainObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
}

function finiteNumber(value) {
    return typeof value === "number" && Number.isFinite(value);
}

function programLabel() {
    return presetLabelKnown ? currentProgram() : "Restored settings";
}

function idleStatusLine() {
    const samplerBusy = samplerLiveState >= 1 || samplerRecord || samplerPlay;
    // A sampler still looping behind another bank would sound like the track playing itself.
    if (currentBank().number !== SAMPLER_BANK && samplerBusy)
        return "SAMPLER ACTIVE - BANK 07 TO STOP";
    return "WHEEL OVER FAMILY OR PROGRAM TO CHANGE";
}

function statusLine() {
    return helpMode ? "HOVER OVER A CONTROL FOR HELP" : idleStatusLine();
}

function render(startUp = false) {
    saveUiContext();
    const family = currentFamily();
    const shownBank = currentBank();
    const label = programLabel();
    const bankNumber = twoDigits(shownBank.number);

    $("familyName").textContent = family.name;
    $("familyHint").textContent = family.hint;
    $("programName").textContent = label;
    $("programMeta").textContent = "Bank " + bankNumber + " / PGM " + (programIndex + 1);
    $("lcdProgram").textContent = "BANK " + bankNumber + " / " + shownBank.name.toUpperCase() + " / " + label.toUpperCase();
    $("lcdStatus").textContent = statusLine();
    $("visualMode").textContent = family.name.toUpperCase() + " ATLAS";
    $("visualTitle").textContent = shownBank.name + " / " + family.visual;
    $("engineTitle").textContent = shownBank.name;
    $("visualReadout").textContent = readoutFor(family.id);
    $("visualScope").textContent = family.name + " engine / " + shownBank.name + " / " + label;

    renderBankPeek();
    renderParams();
    drawVisual();
    // The start render precedes any word from the plug-in, which renders its first
    // response on its own; from then on every reverb render asks for a fresh one.
    if (family.id === "reverb" && !startUp)
        requestImpulseResponse();
}

function loadProgram() {
    applyProgramPreset();
    render();
    sendCurrentParamsToHost();
}

function selectFamily(index) {
    familyIndex = index;
    bankIndex = 0;
    programIndex = 0;
    loadProgram();
}

function cycleFamily(step) {
    selectFamily((familyIndex + step + families.length) % families.length);
}

function cycleProgram(step) {
    const count = currentBank().programs.length;
    programIndex = (programIndex + step + count) % count;
    loadProgram();
}

function selectBank(index) {
    bankIndex = index;
    programIndex = 0;
    loadProgram();
}

function renderBankPeek() {
    const peek = $("bankPeek");
    const family = currentFamily();
    const shownBank = currentBank();
    peek.replaceChildren();

    const caption = document.createElement("span");
    caption.className = "wheel-caption";
    caption.textContent = "Program Bank";
    const title = document.createElement("strong");
    title.textContent = twoDigits(shownBank.number) + " " + shownBank.name;
    const line = document.createElement("small");
    line.textContent = family.name + " bank set";
    const buttons = document.createElement("div");
    buttons.className = "bank-buttons";
    family.banks.forEach((b, index) => {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = twoDigits(b.number);
        button.dataset.bankPeek = String(index);
        if (b === shownBank)
            button.classList.add("active");
        buttons.append(button);
    });
    peek.append(caption, title, line, buttons);
}

function shownParams() {
    if (showingSamplerBank())
        return samplerParams();
    if (showingSignalToolBank())
        return diagParams();
    return currentFamily().params;
}

const WHOLE_STEP_NAMES = ["Mode", "Trigger", "Channels", "Position"];

function sliderStep(param) {
    return WHOLE_STEP_NAMES.includes(param.name) || param.max > 100 ? "1" : "0.01";
}

function firstSentence(text) {
    const cut = text.indexOf(". ");
    const sentence = cut >= 0 ? text.slice(0, cut + 1) : text;
    return sentence.endsWith(".") ? sentence : sentence + ".";
}

function formatValue(value, unit) {
    const decimals = (digits) => {
        const text = Number(value).toFixed(digits);
        return /^-0(\.0+)?$/.test(text) ? text.slice(1) : text;
    };
    switch (unit) {
        case "Hz":
        case "ms":
        case "%":
            return decimals(0) + " " + unit;
        case "sec":
        case "s":
            return decimals(value >= 10 ? 1 : 2) + " " + unit;
        case "dB":
            return decimals(1) + " dB";
        case "ct":
        case "st":
            return decimals(0) + " " + unit;
        case ":1":
            return decimals(1) + ":1";
        case "x":
        case "Q":
            return decimals(2) + " " + unit;
        default:
            if (!unit && Number.isInteger(value))
                return String(value);
            return decimals(2);
    }
}

function samplerRecLabel() {
    if (samplerLiveState === 2)
        return "● REC...";
    if (samplerLiveState === 1)
        return "ARMED";
    if (samplerLiveState === 3 && samplerLiveSeconds > 0)
        return "REC (" + samplerLiveSeconds.toFixed(1) + "s 저장됨)";
    return "REC";
}

function styleSamplerButtons(recButton, playButton) {
    recButton.classList.toggle("is-active", samplerRecord);
    recButton.classList.toggle("is-rec", samplerRecord);
    recButton.textContent = samplerRecLabel();
    playButton.classList.toggle("is-active", samplerPlay);
    playButton.textContent = samplerPlay ? "PLAYING" : "PLAY";
}

function renderSamplerControls(grid) {
    const row = document.createElement("div");
    row.className = "sampler-controls";
    const recButton = document.createElement("button");
    recButton.type = "button";
    recButton.className = "sampler-button";
    recButton.dataset.sampler = "rec";
    const playButton = document.createElement("button");
    playButton.type = "button";
    playButton.className = "sampler-button";
    playButton.dataset.sampler = "play";
    styleSamplerButtons(recButton, playButton);

    recButton.addEventListener("click", () => {
        samplerRecord = !samplerRecord;
        sendHostParameter("sampler_record", samplerRecord ? 1 : 0);
        renderParams();
    });
    playButton.addEventListener("click", () => {
        samplerPlay = !samplerPlay;
        sendHostParameter("sampler_play", samplerPlay ? 1 : 0);
        renderParams();
    });
    row.append(recButton, playButton);
    grid.append(row);
}

function renderParamCard(grid, param) {
    const card = document.createElement("article");
    card.className = "param";
    card.dataset.help = param.name + ": " + param.help;

    const top = document.createElement("div");
    top.className = "param-top";
    const name = document.createElement("span");
    name.textContent = param.name;
    const valueText = document.createElement("span");
    valueText.className = "param-value";
    valueText.textContent = formatValue(param.value, param.unit);
    top.append(name, valueText);

    const slider = document.createElement("input");
    slider.type = "range";
    slider.min = String(param.min);
    slider.max = String(param.max);
    slider.step = sliderStep(param);
    slider.value = String(param.value);
    slider.dataset.parameterId = param.id;
    slider.setAttribute("aria-label", param.name);

    const explanation = document.createElement("small");
    explanation.textContent = firstSentence(param.help);

    const showEdit = () => {
        valueText.textContent = formatValue(param.value, param.unit);
        $("visualReadout").textContent = readoutFor(currentFamily().id);
        sendParameterToHost(param);
        drawVisual();
    };
    slider.addEventListener("input", () => {
        param.value = Number(slider.value);
        showEdit();
    });
    slider.addEventListener("dblclick", (event) => {
        event.preventDefault();
        param.value = clamp(0, param.min, param.max);
        slider.value = String(param.value);
        showEdit();
    });

    card.append(top, slider, explanation);
    grid.append(card);
}

function renderParams() {
    const grid = $("parameterGrid");
    grid.replaceChildren();
    if (showingSamplerBank())
        renderSamplerControls(grid);
    for (const param of shownParams())
        renderParamCard(grid, param);
}

// Moves a card's slider and value text to the stored value without its input handler,
// so nothing goes back to the plug-in; a focused slider is under the user's hand and
// keeps its thumb where the user put it.
function updateSliderInPlace(slider, param) {
    if (document.activeElement !== slider)
        slider.value = String(param.value);
    const card = slider.closest(".param");
    const valueText = card && card.querySelector(".param-value");
    if (valueText)
        valueText.textContent = formatValue(param.value, param.unit);
}

function updateSamplerControls() {
    if (!showingSamplerBank())
        return;
    const grid = $("parameterGrid");
    const set = samplerParams();
    for (const slider of grid.querySelectorAll("input[data-parameter-id]")) {
        const param = set.find((candidate) => candidate.id === slider.dataset.parameterId);
        if (param)
            updateSliderInPlace(slider, param);
    }
    const recButton = grid.querySelector('[data-sampler="rec"]');
    const playButton = grid.querySelector('[data-sampler="play"]');
    if (recButton && playButton)
        styleSamplerButtons(recButton, playButton);
}

function renderMachineButtons() {
    const buttonA = $("machineA");
    const buttonB = $("machineB");
    const machineBRuns = machineBEngine > 0;
    buttonA.classList.toggle("is-on", editMachine === "a");
    buttonB.classList.toggle("is-on", machineBRuns);
    buttonB.classList.toggle("is-editing", editMachine === "b");
    if (machineBRuns) {
        const familyName = families[machineBEngine - 1].name;
        buttonB.textContent = "B · " + familyName.toUpperCase();
        buttonB.title = "머신 B 켜짐 · " + familyName + " 엔진 (직렬/병렬은 SERIAL 토글)";
    } else {
        buttonB.textContent = "ENGINE B";
        buttonB.title = "머신 B 꺼짐";
    }
    saveUiContext();
}

function parkMachineAContext() {
    machineAContext = { familyIndex, bankIndex, programIndex };
}

function restoreMachineAContext() {
    if (!machineAContext)
        return;
    ({ familyIndex, bankIndex, programIndex } = machineAContext);
    machineAContext = null;
    render();
}

function onMachineAClick() {
    const wasEditingB = editMachine === "b";
    editMachine = "a";
    // Machine A kept its engine while B was edited: going back sends nothing.
    if (wasEditingB)
        restoreMachineAContext();
    renderMachineButtons();
}

function onMachineBClick() {
    machineControlTouchAt = now();
    if (machineBEngine === 0) {
        parkMachineAContext();
        machineBEngine = familyIndex + 1;
        editMachine = "b";
        sendHostParameter("engine_b", machineBEngine);
    } else if (editMachine === "a") {
        parkMachineAContext();
        editMachine = "b";
    } else {
        machineBEngine = 0;
        editMachine = "a";
        sendHostParameter("engine_b", 0);
        restoreMachineAContext();
    }
    renderMachineButtons();
}

function showRouting(serial) {
    const toggle = $("routeToggle");
    toggle.classList.toggle("is-on", serial);
    toggle.textContent = serial ? "SERIAL" : "PARALLEL";
}

function onRouteToggleClick() {
    machineControlTouchAt = now();
    const serial = !$("routeToggle").classList.contains("is-on");
    showRouting(serial);
    sendHostParameter("machine_routing", serial ? 0 : 1);
}

const MACHINE_SETTLING_MS = 400;

// A sync built before the plug-in applied a local machine click still carries the old
// engine_b and routing; taking it would flip the control back for a moment. A touch time
// of 0 means no local touch yet, so the page's first syncs are always taken.
function machineControlsSettling() {
    return machineControlTouchAt !== 0 && now() - machineControlTouchAt < MACHINE_SETTLING_MS;
}

function validIndex(value, length) {
    return Number.isInteger(value) && value >= 0 && value < length;
}

function restoreUiContext(value, engine) {
    const stored = isPlainObject(value) ? value : {};
    familyIndex = validIndex(stored.familyIndex, families.length)
        ? stored.familyIndex
        : clamp(Math.round(finiteNumber(engine) ? engine : 0), 0, families.length - 1);
    const banks = families[familyIndex].banks;
    bankIndex = validIndex(stored.bankIndex, banks.length) ? stored.bankIndex : 0;
    const programValid = validIndex(stored.programIndex, banks[bankIndex].programs.length);
    programIndex = programValid ? stored.programIndex : 0;
    presetLabelKnown = programValid && stored.presetLabelKnown !== false;
    editMachine = stored.editMachine === "b" ? "b" : "a";

    const parked = stored.machineAContext;
    machineAContext = null;
    if (isPlainObject(parked) && validIndex(parked.familyIndex, families.length)) {
        const parkedBanks = families[parked.familyIndex].banks;
        if (validIndex(parked.bankIndex, parkedBanks.length)
            && validIndex(parked.programIndex, parkedBanks[parked.bankIndex].programs.length))
            machineAContext = { familyIndex: parked.familyIndex, bankIndex: parked.bankIndex, programIndex: parked.programIndex };
    }
}

// Takes a synced value into a record; true when the record changed.
function takeSyncedValue(param, incoming) {
    if (!finiteNumber(incoming) || Math.abs(incoming - param.value) < 1e-6)
        return false;
    param.value = clamp(incoming, param.min, param.max);
    return true;
}

function onParameterSync(payload) {
    if (!isPlainObject(payload))
        return;

    const restoring = payload.uiRevision !== uiStateRevision;
    if (restoring) {
        restoreUiContext(payload.uiContext, payload.engine);
        uiStateRevision = payload.uiRevision;
        uiStateReady = true;
    }

    const settling = machineControlsSettling();
    if (finiteNumber(payload.engine_b) && !settling) {
        const engineB = clamp(Math.round(payload.engine_b), 0, families.length);
        if (engineB !== machineBEngine) {
            machineBEngine = engineB;
            if (engineB === 0 && editMachine === "b") {
                editMachine = "a";
                restoreMachineAContext();
            }
            renderMachineButtons();
        }
    }
    if (finiteNumber(payload.machine_routing) && !settling)
        showRouting(Math.round(payload.machine_routing) === 0);

    if (typeof payload.sampler_record === "number")
        samplerRecord = payload.sampler_record >= 0.5;
    if (typeof payload.sampler_play === "number")
        samplerPlay = payload.sampler_play >= 0.5;

    if (samplerParamSet) {
        let samplerChanged = false;
        for (const param of samplerParamSet)
            samplerChanged = takeSyncedValue(param, payload[param.id]) || samplerChanged;
        if (samplerChanged || "sampler_record" in payload)
            updateSamplerControls();
    }

    const shown = currentFamily();
    let shownChanged = false;
    for (const family of families) {
        for (const param of family.params) {
            if (takeSyncedValue(param, payload[param.id]) && family === shown)
                shownChanged = true;
        }
    }

    if (restoring) {
        render();
        renderMachineButtons();
        return;
    }
    if (!shownChanged)
        return;
    const grid = $("parameterGrid");
    for (const param of shown.params) {
        const slider = grid.querySelector('input[data-parameter-id="' + param.id + '"]');
        if (slider)
            updateSliderInPlace(slider, param);
    }
    $("visualReadout").textContent = readoutFor(shown.id);
    drawVisual();
}

function onSamplerState(payload) {
    if (!isPlainObject(payload))
        return;
    const state = finiteNumber(payload.state) ? payload.state : 0;
    const seconds = finiteNumber(payload.seconds) ? payload.seconds : 0;
    const captureEndedByItself = samplerLiveState === 2 && state === 3 && samplerRecord;
    samplerLiveState = state;
    samplerLiveSeconds = seconds;
    if (captureEndedByItself) {
        samplerRecord = false;
        sendHostParameter("sampler_record", 0);
    }
    if (showingSamplerBank())
        updateSamplerControls();
    else if (!helpMode)
        $("lcdStatus").textContent = idleStatusLine();
}

function onUtilityAction(event) {
    if (event.button !== 0)
        return;
    const action = event.currentTarget.dataset.action;
    if (action === "help")
        setHelpMode(!helpMode);
    else
        openModal(action);
}

function bindController() {
    const familyWheel = $("familyWheel");
    const programWheel = $("programWheel");
    // Each wheel event is one step whatever its size; the page itself never scrolls.
    familyWheel.addEventListener("wheel", (event) => {
        event.preventDefault();
        cycleFamily(event.deltaY > 0 ? 1 : -1);
    }, { passive: false });
    programWheel.addEventListener("wheel", (event) => {
        event.preventDefault();
        cycleProgram(event.deltaY > 0 ? 1 : -1);
    }, { passive: false });
    familyWheel.addEventListener("click", () => cycleFamily(1));
    programWheel.addEventListener("click", () => cycleProgram(1));

    $("bankPeek").addEventListener("click", (event) => {
        const button = event.target.closest("[data-bank-peek]");
        if (button && event.button === 0)
            selectBank(Number(button.dataset.bankPeek));
    });

    $("machineA").addEventListener("click", onMachineAClick);
    $("machineB").addEventListener("click", onMachineBClick);
    $("routeToggle").addEventListener("click", onRouteToggleClick);

    for (const element of document.querySelectorAll("[data-action]"))
        element.addEventListener("click", onUtilityAction);

    document.addEventListener("contextmenu", (event) => event.preventDefault());
    document.addEventListener("pointermove", onHelpPointerMove);
    window.addEventListener("resize", () => drawVisual());
}

// ==== 7. Meters =============================================================================

const METER_STOPS = Object.freeze([[0, 0], [-6, 18], [-12, 36], [-24, 60], [-48, 88], [-60, 100]]);
const DYNAMICS_REDRAW_MS = 66;
let lastDynamicsRedrawAt = -Infinity;

function dbToCoverPct(db) {
    if (db >= 0)
        return 0;
    for (let i = 1; i < METER_STOPS.length; ++i) {
        const [upperDb, upperPct] = METER_STOPS[i - 1];
        const [lowerDb, lowerPct] = METER_STOPS[i];
        if (db >= lowerDb)
            return upperPct + (lowerPct - upperPct) * (upperDb - db) / (upperDb - lowerDb);
    }
    return 100;
}

function meterReadout(db) {
    if (db <= -90)
        return "-∞";
    if (db <= -9.95)
        return String(Math.round(db));
    return db.toFixed(1);
}

function meterCover(meter) {
    const bar = meter.querySelector("b");
    let cover = bar.querySelector(".meter-cover");
    if (!cover) {
        cover = document.createElement("i");
        cover.className = "meter-cover";
        bar.append(cover);
    }
    return cover;
}

function paintMeter(meter, peak) {
    const db = peak > 0.000016 ? 20 * Math.log10(peak) : -96;
    meterCover(meter).style.height = dbToCoverPct(db).toFixed(1) + "%";
    meter.querySelector("em").textContent = meterReadout(db);
}

function coverAllMeters() {
    for (const meter of document.querySelectorAll(".meter"))
        meterCover(meter).style.height = "100%";
}

function onLevels(payload) {
    if (!isPlainObject(payload))
        return;
    const peak = (value) => (finiteNumber(value) ? value : 0);
    const inputs = document.querySelectorAll(".input-meter");
    const outputs = document.querySelectorAll(".output-meter");
    paintMeter(inputs[0], peak(payload.inL));
    paintMeter(inputs[1], peak(payload.inR));
    paintMeter(outputs[0], peak(payload.outL));
    paintMeter(outputs[1], peak(payload.outR));

    window.liveGrDb = finiteNumber(payload.gr) ? payload.gr : 0;
    if (familyIndex === FAMILY.dynamics && now() - lastDynamicsRedrawAt > DYNAMICS_REDRAW_MS) {
        lastDynamicsRedrawAt = now();
        drawVisual();
    }
}

// ==== 8. Help mode ==========================================================================

const HELP_DEFAULT_TEXT = "도움말 모드가 켜져 있습니다. 컨트롤 위에 마우스를 올리면 설명이 나타납니다.";
const HELP_TARGETS = "[data-help], .param, .wheel, .sampler-button, #routeToggle, .hardware-button, .preset-button";

function helpButton() {
    return document.querySelector('[data-action="help"]');
}

function hideHelpPopover() {
    helpTarget = null;
    $("helpPopover").hidden = true;
}

function setHelpMode(on) {
    helpMode = on;
    helpButton().classList.toggle("is-active", on);
    if (!on)
        hideHelpPopover();
    $("lcdStatus").textContent = statusLine();
}

function leaveHelpMode() {
    setHelpMode(false);
}

function moveHelpPopover(x, y) {
    const popover = $("helpPopover");
    const width = popover.offsetWidth || 420;
    const height = popover.offsetHeight || 160;
    const margin = 8;
    const left = Math.max(margin, Math.min(x + 14, window.innerWidth - width - margin));
    const top = Math.max(margin, Math.min(y + 12, window.innerHeight - height - margin));
    popover.style.left = left + "px";
    popover.style.top = top + "px";
}

function onHelpPointerMove(event) {
    if (!helpMode)
        return;
    const target = event.target instanceof Element ? event.target.closest(HELP_TARGETS) : null;
    const popover = $("helpPopover");
    if (!target) {
        hideHelpPopover();
        return;
    }
    if (target !== helpTarget || popover.hidden) {
        helpTarget = target;
        popover.textContent = target.dataset.help || HELP_DEFAULT_TEXT;
        popover.hidden = false;
    }
    moveHelpPopover(event.clientX, event.clientY);
}

// ==== 9. Canvas views: surface, dispatch, atlas views and gestures =======================

function readoutFor(id) {
    switch (id) {
        case "reverb": {
            const reverb = families[FAMILY.reverb];
            const rtMid = paramByName("RT Mid", reverb).value;
            const diffusion = paramByName("Diffusion", reverb).value;
            return "RT60 " + rtMid.toFixed(1) + " sec / Diffusion " + Math.round(100 * diffusion) + "%";
        }
        case "space": return "Early reflections / room map / post ambience";
        case "time":
        case "classic": return "Delay taps / feedback / multiband lanes";
        case "pitch": return "Pitch shift / Doppler path / spectrum trace";
        case "mastering": return "Stereo width / M-S / EQ / reference";
        case "dynamics": return "Transfer curve / gain reduction / sidechain";
        default: return "";
    }
}

// Sizes the drawing buffer from the displayed size and clears it; the family views and
// the canvas gestures build on this surface.
function drawVisual() {
    const canvas = $("mainCanvas");
    const rect = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(rect.width * ratio));
    canvas.height = Math.max(1, Math.round(rect.height * ratio));
    const context = canvas.getContext("2d");
    if (!context)
        return;
    context.scale(ratio, ratio);
    context.fillStyle = "#030809";
    context.fillRect(0, 0, rect.width, rect.height);
}

// ==== 10. Reverb envelope: the measured impulse response ===================================

let impulseMeasurement = null;

function onImpulseResponse(payload) {
    if (!isPlainObject(payload))
        return;
    const cleaned = { ...payload };
    if (Array.isArray(payload.levelsDb))
        cleaned.levelsDb = payload.levelsDb.map((db) => (finiteNumber(db) ? db : -120));
    if (!finiteNumber(payload.rtMid))
        delete cleaned.rtMid;
    impulseMeasurement = cleaned;
    if (familyIndex === FAMILY.reverb)
        drawVisual();
}

// ==== 11. Dialogs: preset browser, error report and idea forms ============================

let feedbackPending = false;

// Stub: every dialog ("presets", "error" or "idea") starts by leaving help mode; the
// dialogs themselves are not built yet.
function openModal(_kind) {
    leaveHelpMode();
}

function onFeedbackSaved(payload) {
    feedbackPending = false;
    const status = $("feedbackStatus");
    if (!status || !isPlainObject(payload))
        return;
    status.textContent = payload.ok === true
        ? "Saved on this Mac: " + String(payload.path)
        : "Save failed: " + String(payload.error);
}

// ==== 12. Start =============================================================================

uiStateReady = !bridgePresentAtStart;
window.liveGrDb = 0;
listenToHost(EVENTS.parameterSync, onParameterSync);
listenToHost(EVENTS.levels, onLevels);
listenToHost(EVENTS.samplerState, onSamplerState);
listenToHost(EVENTS.impulseResponse, onImpulseResponse);
listenToHost(EVENTS.feedbackSaved, onFeedbackSaved);
bindController();
coverAllMeters();
render(true);

window.TovarelOrbel = Object.freeze({
    EVENTS,
    families,
    samplerParams,
    diagParams,
    samplerPrograms,
    diagPrograms,
    bankDescriptions,
    characterDescriptions,
    specialProgramDescriptions,
    slugParamName,
    presetDescription,
    paramByName,
    presetValueForParam,
    formatValue,
    dbToCoverPct,
    METER_STOPS,
    // A snapshot of the controller's state for inspection; changing it changes nothing.
    state: () => ({
        ...uiContext(),
        helpMode,
        machineBEngine,
        uiStateReady,
        uiStateRevision,
        samplerRecord,
        samplerPlay,
        samplerLiveState,
        samplerLiveSeconds,
        impulseMeasurement,
        feedbackPending,
    }),
});

})();
