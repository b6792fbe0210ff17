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

// True when the event went to the plug-in.
function emitToHost(name, payload) {
    const backend = bridgeBackend();
    if (!backend)
        return false;
    try {
        backend.emitEvent(name, payload);
        return true;
    } catch (error) {
        window.__sorvelBridgeError = error && error.message !== undefined ? String(error.message) : String(error);
        return false;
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

// A value that rounds to zero from below reads "0.0", never "-0.0", on cards and canvas alike.
function fixedText(value, digits) {
    const text = value.toFixed(digits);
    return /^-0(\.0+)?$/.test(text) ? text.slice(1) : text;
}

function formatValue(value, unit) {
    const decimals = (digits) => fixedText(Number(value), digits);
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

// Unclamped on purpose: the views place things outside the input range as often as inside.
function mapRange(value, inMin, inMax, outMin, outMax) {
    return outMin + (outMax - outMin) * (value - inMin) / Math.max(0.0001, inMax - inMin);
}

// A repeatable value in [0, 1) per seed: a bank and program always scatter the same way.
function stableNoise(seed) {
    const v = Math.sin(12.9898 * seed + 78.233) * 43758.5453;
    return v - Math.floor(v);
}

function rgba(rgb, alpha) {
    return "rgba(" + rgb + "," + alpha + ")";
}

const TEAL_RGB = "88,215,210";
const GOLD_RGB = "241,202,103";
const PINK_RGB = "255,122,139";
const CANVAS_TEXT_COLOUR = "rgba(255,83,104,0.9)";
const ATLAS_VIEW_HINT = "CMD/CTRL DRAG: ROTATE  /  RIGHT DRAG: MOVE  /  ALT WHEEL: ZOOM";
// Time and Classic share one scale, so the same delay sits at the same place in both.
const DELAY_SCALE_MS = 2000;

// The view states live as long as the page and are shared by every family of a kind, so
// a view turned on Space stays turned on Pitch.
const atlasGraphView = { offsetX: 0, offsetY: 0, zoom: 1, rotX: 22, rotY: -38 };
const reverbGraphView = { offsetX: 42, offsetY: 74, zoom: 0.91, yaw: 0.82, pitch: 0.43 };
const OFFSET_X_LIMIT_PX = 140;
const OFFSET_Y_LIMIT_PX = 112;
const ROT_X_LIMIT_DEG = 70;
const PITCH_LIMIT_RAD = 1.15;
const WHEEL_ZOOM_STEP = 0.035;
// One wheel step moves the family's first parameter by 5% of its span.
const WHEEL_STEPS_PER_SPAN = 20;
let graphDrag = null;

function graphViewFor(familyId) {
    return familyId === "reverb" ? reverbGraphView : atlasGraphView;
}

function zoomWithinLimits(view, zoom) {
    return view === reverbGraphView ? clamp(zoom, 0.76, 1.28) : clamp(zoom, 0.74, 1.32);
}

// A family's value by name; fallback stands in where the family has no such parameter.
function familyValue(family, name, fallback) {
    const param = paramByName(name, family);
    return param ? param.value : fallback;
}

// Orthographic atlas projection: scene x runs 0..1 across, y up, z in depth; CSS px out.
function atlasProject(x, y, z, w, h) {
    const ax = atlasGraphView.rotX * Math.PI / 180;
    const ay = atlasGraphView.rotY * Math.PI / 180;
    const wx = 2 * x - 1;
    const rx = wx * Math.cos(ay) - z * Math.sin(ay);
    const rz = wx * Math.sin(ay) + z * Math.cos(ay);
    const ry = y * Math.cos(ax) - rz * Math.sin(ax);
    const s = atlasGraphView.zoom * Math.min(w, h) * 0.33;
    return { x: 0.5 * w + atlasGraphView.offsetX + rx * s, y: 0.56 * h + atlasGraphView.offsetY - ry * s };
}

// Drawing in atlas scene points ([x, y, z]) on a surface of w by h CSS px, with the same
// strokes and canvas font as the reverb envelope (strokeSegment, envelopeText).
function atlasScene(ctx, w, h) {
    const at = (point) => atlasProject(point[0], point[1], point[2], w, h);
    return {
        line(from, to, colour = rgba(TEAL_RGB, 0.36), width = 1) {
            strokeSegment(ctx, at(from), at(to), colour, width);
        },
        polyline(points, colour = rgba(TEAL_RGB, 0.6), width = 1.4) {
            if (points.length < 2)
                return;
            ctx.beginPath();
            for (const [i, point] of points.entries()) {
                const p = at(point);
                if (i === 0)
                    ctx.moveTo(p.x, p.y);
                else
                    ctx.lineTo(p.x, p.y);
            }
            ctx.strokeStyle = colour;
            ctx.lineWidth = width;
            ctx.stroke();
        },
        dot(point, radiusPx, colour) {
            const p = at(point);
            ctx.beginPath();
            ctx.arc(p.x, p.y, radiusPx, 0, 2 * Math.PI);
            ctx.fillStyle = colour;
            ctx.fill();
        },
        text(label, point, colour = CANVAS_TEXT_COLOUR, size = 10) {
            const p = at(point);
            envelopeText(ctx, label, p.x, p.y, colour, size);
        },
    };
}

function drawFlatGrid(ctx, w, h) {
    const colour = rgba(TEAL_RGB, 0.06);
    for (let x = 40; x < w; x += 42)
        strokeSegment(ctx, { x, y: 28 }, { x, y: h - 42 }, colour, 1);
    for (let y = 40; y < h; y += 34)
        strokeSegment(ctx, { x: 32, y }, { x: w - 36, y }, colour, 1);
}

function drawAtlasGrid3D(scene) {
    for (let i = 0; i <= 10; ++i) {
        const t = i / 10;
        const major = i % 5 === 0;
        const colour = rgba(TEAL_RGB, major ? 0.13 : 0.065);
        const width = major ? 0.8 : 0.5;
        scene.line([t, 0, -0.58], [t, 0, 0.58], colour, width);
        scene.line([0, 0, -0.58 + 1.16 * t], [1, 0, -0.58 + 1.16 * t], colour, width);
    }
    const corner = [0, 0, -0.58];
    scene.line(corner, [0, 1, -0.58], rgba(GOLD_RGB, 0.34), 1.1);
    scene.line(corner, [1, 0, -0.58], rgba(TEAL_RGB, 0.28), 1.1);
    scene.line(corner, [0, 0, 0.58], rgba(PINK_RGB, 0.22), 1.1);
}

function drawAtlasViewHint(ctx, w, h) {
    ctx.setLineDash([4, 6]);
    ctx.strokeStyle = rgba(TEAL_RGB, 0.18);
    ctx.lineWidth = 1;
    ctx.strokeRect(24, 24, w - 48, h - 54);
    ctx.setLineDash([]);
    envelopeText(ctx, ATLAS_VIEW_HINT, 38, h - 18, "rgba(112,218,205,0.52)", 10);
}

function drawSpace(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const roomMap = value("Room Map", 0.54);
    const earlyLevel = value("Early Level", 0.66);
    const width = value("Width", 0.88);
    const depth = value("Depth", 0.72);
    const wallTone = value("Wall Tone", 0.46);
    const gate = value("Gate", 0.24);
    const motion = value("Motion", 0.38);
    const wetMix = value("Wet Mix", 0.34);

    const roomWidth = mapRange(width, 0, 1, 0.34, 0.92);
    const roomDepth = mapRange(depth, 0, 1, 0.34, 1.08);
    const skew = 0.24 * (roomMap - 0.5);
    const x0 = 0.5 - roomWidth / 2, x1 = 0.5 + roomWidth / 2;
    const z0 = -roomDepth / 2, z1 = roomDepth / 2;
    const corners = [
        [x0 + 0.2 * skew, 0.02, z0],
        [x1 + skew, 0.02, z0 + 0.16 * roomDepth],
        [x1 - 0.15 * skew, 0.02, z1],
        [x0 - skew, 0.02, z1 - 0.18 * roomDepth],
    ];
    // Bright walls read gold, dark walls teal.
    scene.polyline([...corners, corners[0]], rgba(wallTone > 0.55 ? GOLD_RGB : TEAL_RGB, 0.74), 2);
    scene.line(corners[0], corners[2], rgba(PINK_RGB, 0.28), 0.9);
    scene.line(corners[1], corners[3], rgba(PINK_RGB, 0.28), 0.9);

    // Seeded by bank and program: the pattern belongs to the program and moves only with the values.
    const seedBase = (currentBank().number + 1) * 100 + (programIndex + 1) * 17;
    for (let i = 0; i < 42; ++i) {
        const seed = seedBase + i;
        const angle = 2 * Math.PI * stableNoise(seed);
        const radius = Math.pow(stableNoise(seed + 3.7), 0.72) * 0.5;
        const x = 0.5 + Math.cos(angle) * roomWidth * radius * (0.58 + 0.42 * width) + 0.035 * Math.sin(i) * motion;
        const z = Math.sin(angle) * roomDepth * radius * (0.54 + 0.46 * depth);
        const level = earlyLevel * (0.36 + 0.64 * stableNoise(seed + 8.2)) * (1 - 0.46 * gate);
        scene.dot([x, 0.04 + 0.24 * level, z], 2 + 4.5 * level, rgba(PINK_RGB, 0.14 + 0.58 * level));
    }

    scene.line([0.16, 0.01, 0.68], [0.84, 0.01, 0.68], rgba(TEAL_RGB, 0.48), 2);
    scene.dot([mapRange(wetMix, 0, 1, 0.16, 0.84), 0.05, 0.68], 5, rgba(TEAL_RGB, 0.9));
    scene.text("SPACE FIELD / EARLY REFLECTIONS", [0.08, 0.62, -0.62]);
    scene.text("WIDTH / DEPTH / WALL TONE", [0.62, -0.08, 0.72]);
}

// Time and Classic: six lanes of nine taps, even lanes on delay A, odd lanes on delay B.
function drawDelay(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const delayAMs = value("Delay A", 120);
    const delayBMs = value("Delay B", 248);
    const feedbackA = value("Feedback A", value("Feedback", 0.34));
    const feedbackB = value("Feedback B", 0.84 * feedbackA);
    const cross = value("X-Feedback", value("Crossfeed", 0.18));
    const pan = value("Pan Motion", 0.42);
    const diffusion = value("Diffusion", 0.24);
    const mix = value("Mix", 0.38);

    for (let lane = 0; lane < 6; ++lane) {
        const z = mapRange(lane, 0, 5, -0.52, 0.52);
        scene.line([0.06, 0, z], [0.96, 0, z], rgba(TEAL_RGB, 0.18), 1);
        const onB = lane % 2 === 1;
        const tn = clamp01((onB ? delayBMs : delayAMs) / DELAY_SCALE_MS);
        const feedbackHeight = Math.pow(onB ? feedbackB : feedbackA, 0.8) * 0.58;
        const barColour = "hsla(" + (36 + 36 * lane) + ",82%,58%,0.82)";
        for (let n = 0; n < 9; ++n) {
            const x = clamp(0.08 + 0.1 * n * (0.48 + 0.86 * tn) + Math.sin(n + lane + 3 * pan) * (0.012 + 0.02 * pan), 0.08, 0.98);
            const y = 0.05 + feedbackHeight * (1 - 0.055 * n) + 0.018 * diffusion * lane;
            scene.line([x, 0, z], [x, y, z], barColour, 4.2);
            scene.line([x, 0, z], [clamp(x + 0.045 + 0.07 * cross, 0, 1), 0.018, z + Math.sin(n + 3 * cross) * (0.035 + 0.07 * cross)],
                       "rgba(236,90,102,0.38)", 1);
        }
        scene.text(String(lane + 1), [0.02, 0.02, z], "rgba(247,234,208,0.62)", 10);
    }
    scene.text("MULTIBAND DELAY LANES", [0.08, 0.72, -0.62]);
    scene.text("A " + Math.round(delayAMs) + "ms / B " + Math.round(delayBMs) + "ms / MIX " + Math.round(100 * mix) + "%",
               [0.46, -0.08, 0.72]);
}

function drawPitch(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const pitch = value("Pitch", 0);
    const fine = value("Fine", 0);
    const chorus = value("Chorus Depth", 0.44);
    const speed = value("Doppler Speed", 0.52);
    const distance = value("Distance", 0.66);
    const traceWidth = value("Trace Width", 0.72);
    const feedback = value("Feedback", 0.18);

    const shift = pitch / 12 * 0.36 + fine / 100 * 0.08;
    for (let b = 0; b < 42; ++b) {
        const z = mapRange(b, 0, 41, -0.55 * traceWidth, 0.55 * traceWidth);
        const points = [];
        for (let i = 0; i < 150; ++i) {
            const t = i / 149;
            const wave = Math.sin(Math.PI * t * (2.3 + 4.2 * speed) + 0.22 * b) * (0.05 + 0.16 * chorus);
            points.push([0.06 + 0.88 * t, 0.42 + shift + wave - 0.004 * b, z]);
        }
        scene.polyline(points, "hsla(" + (190 + 4 * b) + ",88%," + (46 + 0.6 * b) + "%,0.42)", 1.1);
    }

    const path = [];
    for (let i = 0; i < 90; ++i) {
        const t = i / 89;
        path.push([0.18 + 0.68 * t,
                   0.12 + Math.sin(Math.PI * t) * (0.52 + 0.2 * feedback) + pitch / 12 * 0.12,
                   Math.sin(1.6 * Math.PI * t + speed) * distance * 0.42]);
    }
    scene.polyline(path, "rgba(236,90,102,0.78)", 3);
    scene.text("SPECTRUM TRACE / DOPPLER PATH", [0.08, 0.72, -0.62]);
    scene.text("PITCH " + fixedText(pitch, 0) + "st / DOPPLER " + Math.round(100 * speed) + "%", [0.52, -0.08, 0.72]);
}

function drawMastering(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const trimDb = value("Input Trim", 0);
    const width = value("Width", 1);
    const balance = value("M/S Balance", 0);
    const swap = value("L/R Swap", 0);
    const eqFreqHz = value("EQ Freq", 1000);
    const eqGainDb = value("EQ Gain", 0);
    const eqQ = value("EQ Q", 1.2);
    const outputDb = value("Output", 0);

    // EQ panel in the back plane, the band's centre on a 20 Hz to 20 kHz log axis.
    const freqPosition = (Math.log10(eqFreqHz) - Math.log10(20)) / (Math.log10(20000) - Math.log10(20));
    const panelZ = -0.54;
    scene.line([0.06, 0.34, panelZ], [0.58, 0.34, panelZ], rgba(GOLD_RGB, 0.38), 1.2);
    const markerX = 0.06 + 0.52 * freqPosition;
    scene.line([markerX, 0, panelZ], [markerX, 0.78, panelZ], rgba(GOLD_RGB, 0.34), 1);
    const curve = [];
    for (let i = 0; i < 160; ++i) {
        const t = i / 159;
        const bell = Math.exp(-(((t - freqPosition) * (3.6 + 0.88 * eqQ)) ** 2)) * eqGainDb * 0.026;
        const tilt = (outputDb - trimDb) * 0.008 * (t - 0.5);
        curve.push([0.06 + 0.52 * t, 0.34 + bell + tilt + Math.sin(2.2 * Math.PI * t) * (0.035 + 0.08 * Math.abs(balance)), panelZ]);
    }
    scene.polyline(curve, rgba(TEAL_RGB, 0.78), 2.6);

    // Stereo scope: mid up, side in depth; a swap turns the side half a cycle.
    const sideRadius = 0.08 + 0.08 * width;
    const midRadius = 0.32 - 0.07 * Math.min(1.8, width) + 0.05 * Math.abs(balance);
    const balanceShift = 0.12 * balance;
    const swapBlend = clamp01(swap);
    for (let r = 0; r < 4; ++r) {
        const scale = 1 - 0.18 * r;
        const ring = [];
        for (let i = 0; i <= 180; ++i) {
            const a = 2 * Math.PI * i / 180;
            ring.push([0.73 + balanceShift * scale, 0.6 + midRadius * scale * Math.cos(a), sideRadius * scale * Math.sin(a + Math.PI * swapBlend)]);
        }
        scene.polyline(ring, rgba(TEAL_RGB, 0.32 - 0.055 * r), 1);
    }
    const image = [];
    for (let i = 0; i <= 220; ++i) {
        const a = 2 * Math.PI * i / 220;
        image.push([0.73 + balanceShift, 0.6 + 0.055 * Math.sin(1.7 * a + balance) + midRadius * Math.cos(a),
                    sideRadius * Math.sin(a + Math.PI * swapBlend)]);
    }
    scene.polyline(image, rgba(PINK_RGB, 0.78), 2.2);
    scene.text("MID", [0.73, 0.94, 0], rgba(GOLD_RGB, 0.62), 10);
    scene.text("SIDE", [0.73, 0.52, 1.2 * sideRadius], rgba(TEAL_RGB, 0.68), 10);

    // Routing: the two paths cross as the swap rises.
    const zLeft = -0.2 + 0.4 * swapBlend;
    const zRight = 0.2 - 0.4 * swapBlend;
    scene.polyline([[0.58, 0.06, -0.2], [0.74, 0.11, zLeft], [0.92, 0.06, zLeft]], rgba(TEAL_RGB, 0.82), 2.2);
    scene.polyline([[0.58, 0.02, 0.2], [0.74, 0.07, zRight], [0.92, 0.02, zRight]], rgba(PINK_RGB, 0.78), 2.2);
    if (swapBlend > 0.5)
        scene.text("SWAP ACTIVE", [0.72, -0.05, 0.03], rgba(PINK_RGB, 0.88), 10);
    else
        scene.text("DIRECT", [0.72, -0.05, 0.03], rgba(TEAL_RGB, 0.72), 10);

    scene.text("PARAM EQ / STEREO IMAGE / ROUTING", [0.08, 0.82, -0.62]);
    scene.text("EQ " + Math.round(eqFreqHz) + "Hz " + fixedText(eqGainDb, 1) + "dB / WIDTH " + fixedText(width, 2)
               + "x / SWAP " + Math.round(100 * swapBlend) + "%", [0.18, -0.08, 0.72]);
}

// Static compressor curve in dB: soft knee K = 18 x knee dB wide, a 1 : 4.2 expander below
// the gate, then makeup.
function compressorOut(inputDb, thresholdDb, ratio, knee, gateDb, makeupDb) {
    const over = inputDb - thresholdDb;
    const kneeDb = 18 * knee;
    let reductionDb = 0;
    if (over > kneeDb / 2)
        reductionDb = over - over / ratio;
    else if (over > -kneeDb / 2)
        reductionDb = (over + kneeDb / 2) ** 2 / (2 * Math.max(0.001, kneeDb)) * (1 - 1 / ratio);
    const levelDb = inputDb < gateDb ? gateDb + 0.24 * (inputDb - gateDb) : inputDb;
    return levelDb - reductionDb + makeupDb;
}

const NEEDLE_SEGMENTS = 18;
const NEEDLE_DB_PER_SEGMENT = 2;
// Six segments per colour from the top: red, amber, teal.
const NEEDLE_LIT_COLOURS = ["rgba(255,83,104,0.9)", "rgba(224,181,92,0.84)", rgba(TEAL_RGB, 0.7)];

function drawDynamics(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const thresholdDb = value("Threshold", -18);
    const ratio = value("Ratio", 4);
    const knee = value("Knee", 0.42);
    const gateDb = value("Gate", -54);
    const makeupDb = value("Makeup", 3);
    const sidechainHz = value("Sidechain", 120);

    // Level axis from -72 to +12 dB.
    const share = (db) => (clamp(db, -72, 12) + 72) / 84;
    const planeZ = -0.48;
    scene.line([0.08, 0.04, planeZ], [0.66, 0.88, planeZ], "rgba(247,234,208,0.24)", 1.2);
    const curve = [];
    for (let i = 0; i <= 180; ++i) {
        const inputDb = -72 + 84 * i / 180;
        const outputDb = compressorOut(inputDb, thresholdDb, ratio, knee, gateDb, makeupDb);
        curve.push([0.08 + 0.58 * share(inputDb), 0.04 + 0.84 * share(outputDb), planeZ]);
    }
    scene.polyline(curve, "rgba(255,83,104,0.9)", 3);
    const thresholdX = 0.08 + 0.58 * share(thresholdDb);
    scene.line([thresholdX, 0, planeZ], [thresholdX, 0.9, planeZ], rgba(TEAL_RGB, 0.72), 1.5);
    const gateX = 0.08 + 0.58 * share(gateDb);
    scene.line([gateX, 0, planeZ], [gateX, 0.9, planeZ], "rgba(224,181,92,0.46)", 1.1);

    // The detector is stereo-linked: both needles show the one reduction the plug-in reports.
    const reductionDb = clamp(finiteNumber(window.liveGrDb) ? window.liveGrDb : 0, 0, NEEDLE_SEGMENTS * NEEDLE_DB_PER_SEGMENT);
    const litSegments = Math.round(reductionDb / NEEDLE_DB_PER_SEGMENT);
    for (const [label, x, z] of [["L", 0.78, -0.18], ["R", 0.86, 0.18]]) {
        scene.text(label, [x, 0.9, z], "rgba(247,234,208,0.72)", 10);
        for (let s = 0; s < NEEDLE_SEGMENTS; ++s) {
            const y = 0.84 - 0.04 * s;
            const colour = s < litSegments ? NEEDLE_LIT_COLOURS[Math.floor(s / 6)] : "rgba(255,83,104,0.08)";
            scene.line([x, y, z], [x + 0.055, y, z], colour, 4);
        }
    }

    scene.text("TRANSFER CURVE / STEREO GAIN REDUCTION", [0.08, 0.82, -0.62]);
    scene.text("RATIO " + fixedText(ratio, 1) + ":1 / MAKEUP " + fixedText(makeupDb, 1) + "dB / SC " + Math.round(sidechainHz) + "Hz",
               [0.42, -0.08, 0.72]);
}

const ATLAS_VIEWS = Object.freeze({
    space: drawSpace,
    time: drawDelay,
    classic: drawDelay,
    pitch: drawPitch,
    mastering: drawMastering,
    dynamics: drawDynamics,
});

// Device pixels per CSS pixel; 1 when the view reports none.
function pixelRatio() {
    return window.devicePixelRatio || 1;
}

// Repaints the whole scene. The buffer follows the displayed size times the pixel ratio
// on every call, and setting its size resets every drawing setting, so each frame starts
// from the canvas defaults and draws in CSS px.
function drawVisual() {
    const canvas = $("mainCanvas");
    const rect = canvas.getBoundingClientRect();
    const ratio = pixelRatio();
    canvas.width = Math.max(1, Math.round(rect.width * ratio));
    canvas.height = Math.max(1, Math.round(rect.height * ratio));
    const ctx = canvas.getContext("2d");
    if (!ctx)
        return;
    ctx.scale(ratio, ratio);
    const w = rect.width;
    const h = rect.height;
    ctx.fillStyle = "#030809";
    ctx.fillRect(0, 0, w, h);

    const family = currentFamily();
    if (family.id === "reverb") {
        drawFlatGrid(ctx, w, h);
        drawReverbEnvelope(ctx, { width: w, height: h }, reverbGraphView);
        return;
    }
    const scene = atlasScene(ctx, w, h);
    drawAtlasGrid3D(scene);
    ATLAS_VIEWS[family.id](scene, family);
    drawAtlasViewHint(ctx, w, h);
}

function showCanvasEdit() {
    renderParams();
    $("visualReadout").textContent = readoutFor(currentFamily().id);
    drawVisual();
}

function onCanvasWheel(event) {
    event.preventDefault();
    const family = currentFamily();
    if (event.altKey || event.ctrlKey) {
        const view = graphViewFor(family.id);
        view.zoom = zoomWithinLimits(view, view.zoom + (event.deltaY < 0 ? WHEEL_ZOOM_STEP : -WHEEL_ZOOM_STEP));
        drawVisual();
        return;
    }
    // The family's own first parameter, even while the grid shows the sampler or signal tools.
    const param = family.params[0];
    const step = (param.max - param.min) / WHEEL_STEPS_PER_SPAN;
    param.value = clamp(param.value + (event.deltaY < 0 ? step : -step), param.min, param.max);
    sendParameterToHost(param);
    showCanvasEdit();
}

function onCanvasPointerDown(event) {
    let mode = null;
    if (event.button === 1 || event.metaKey || event.ctrlKey)
        mode = "rotate";
    else if (event.button === 2 && !helpMode)
        mode = "move";
    else if (event.button === 0)
        mode = "params";
    if (!mode)
        return;
    event.preventDefault();
    const canvas = event.currentTarget;
    canvas.setPointerCapture(event.pointerId);
    const family = currentFamily();
    graphDrag = {
        pointerId: event.pointerId,
        familyId: family.id,
        mode,
        startX: event.clientX,
        startY: event.clientY,
        rect: canvas.getBoundingClientRect(),
        startValues: Object.fromEntries(family.params.map((param) => [param.name, param.value])),
        startAtlas: { ...atlasGraphView },
        startReverb: { ...reverbGraphView },
    };
}

// What a drag sets, per family: [parameter name, value before clamping]. Absolute edits
// map the pointer's place on the canvas onto the range; the reverb's move from their
// values at the start of the drag.
function dragTargets(drag, shift, dx, dy, nx, ny) {
    const across = (param) => param.min + nx * (param.max - param.min);
    const up = (param) => param.min + (1 - ny) * (param.max - param.min);
    switch (drag.familyId) {
        case "reverb": {
            const fromStart = (spanShare) => (param) => drag.startValues[param.name] + spanShare * (param.max - param.min);
            return [["RT Mid", fromStart(-dy / Math.max(1, drag.rect.height) * 0.72)],
                    ["Size", fromStart(dx / Math.max(1, drag.rect.width) * 0.58)]];
        }
        case "space":
            return shift ? [["Room Map", across], ["Early Level", up]] : [["Width", across], ["Depth", up]];
        case "time":
        case "classic":
            return shift ? [["Feedback A", up], ["Feedback B", up], ["Feedback", up]] : [["Delay A", across], ["Delay B", up]];
        case "pitch":
            return shift ? [["Distance", across], ["Chorus Depth", up]] : [["Doppler Speed", across], ["Pitch", up]];
        case "mastering":
            return shift
                ? [["Width", across], ["M/S Balance", up], ["L/R Swap", () => (nx > 0.5 ? 1 : 0)]]
                : [["EQ Freq", () => 20 * Math.pow(1000, nx)], ["EQ Gain", up]];
        case "dynamics":
            return shift ? [["Gate", across], ["Knee", up]] : [["Threshold", across], ["Ratio", up]];
        default:
            return [];
    }
}

// Sets the drag's parameters that the family has; true when any of them changed. Each
// changed one goes to the plug-in as a slider edit would.
function editParametersByDrag(drag, shift, dx, dy, nx, ny) {
    const family = families.find((candidate) => candidate.id === drag.familyId);
    let changed = false;
    for (const [name, target] of dragTargets(drag, shift, dx, dy, nx, ny)) {
        const param = paramByName(name, family);
        if (!param)
            continue;
        const value = clamp(target(param), param.min, param.max);
        if (value === param.value)
            continue;
        param.value = value;
        sendParameterToHost(param);
        changed = true;
    }
    return changed;
}

function onCanvasPointerMove(event) {
    const drag = graphDrag;
    if (!drag || event.pointerId !== drag.pointerId)
        return;
    const dx = event.clientX - drag.startX;
    const dy = event.clientY - drag.startY;
    const reverb = drag.familyId === "reverb";
    const view = graphViewFor(drag.familyId);
    const start = reverb ? drag.startReverb : drag.startAtlas;

    if (drag.mode === "move") {
        view.offsetX = clamp(start.offsetX + dx, -OFFSET_X_LIMIT_PX, OFFSET_X_LIMIT_PX);
        view.offsetY = clamp(start.offsetY + dy, -OFFSET_Y_LIMIT_PX, OFFSET_Y_LIMIT_PX);
    } else if (drag.mode === "rotate" || event.metaKey || event.ctrlKey) {
        if (reverb) {
            view.yaw = start.yaw + 0.006 * dx;
            view.pitch = clamp(start.pitch + 0.004 * dy, -PITCH_LIMIT_RAD, PITCH_LIMIT_RAD);
        } else {
            view.rotY = start.rotY + 0.28 * dx;
            view.rotX = clamp(start.rotX - 0.28 * dy, -ROT_X_LIMIT_DEG, ROT_X_LIMIT_DEG);
        }
    } else if (event.altKey) {
        view.zoom = zoomWithinLimits(view, start.zoom - 0.003 * dy);
    } else {
        const nx = clamp01((event.clientX - drag.rect.left) / drag.rect.width);
        const ny = clamp01((event.clientY - drag.rect.top) / drag.rect.height);
        if (editParametersByDrag(drag, event.shiftKey, dx, dy, nx, ny))
            showCanvasEdit();
        return;
    }
    drawVisual();
}

function endCanvasDrag(event) {
    if (graphDrag && event.pointerId === graphDrag.pointerId)
        graphDrag = null;
}

function bindCanvasGestures() {
    const canvas = $("mainCanvas");
    canvas.addEventListener("wheel", onCanvasWheel, { passive: false });
    canvas.addEventListener("pointerdown", onCanvasPointerDown);
    canvas.addEventListener("pointermove", onCanvasPointerMove);
    canvas.addEventListener("pointerup", endCanvasDrag);
    canvas.addEventListener("pointercancel", endCanvasDrag);
}

// ==== 10. Reverb envelope: bank profiles, the 3D decay picture, the measured response =====

let impulseMeasurement = null;

// The bank's character shapes the synthetic picture: how far the early field spreads, how
// fast density builds and how long the low end blooms against the mid-band RT60.
const REVERB_PROFILES = Object.freeze({
    plate: Object.freeze({ kind: "plate", name: "SILK PLATE", sizeScale: 0.78, earlyWidth: 0.74, earlyEnergy: 0.34,
                           tailEnergy: 0.86, densityBuild: 8.2, lowBloom: 1.02, maxLevel: 0.86 }),
    hall: Object.freeze({ kind: "hall", name: "OPEN HALL", sizeScale: 1.18, earlyWidth: 1.28, earlyEnergy: 0.18,
                          tailEnergy: 0.78, densityBuild: 2.2, lowBloom: 1.26, maxLevel: 0.84 }),
    room: Object.freeze({ kind: "room", name: "CLOSE ROOM", sizeScale: 0.92, earlyWidth: 0.92, earlyEnergy: 0.32,
                          tailEnergy: 0.82, densityBuild: 5.4, lowBloom: 1.08, maxLevel: 0.86 }),
});

const ENVELOPE_TAIL_LANES = 118;
const ENVELOPE_LANE_POINTS = 124;
const ENVELOPE_EARLY_LANES = 44;
const ENVELOPE_EARLY_SLICES = 38;
const ENVELOPE_TICKS_HZ = [63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
const ENVELOPE_VOLUME_MARKS = [[1, "0"], [0.8, "-12"], [0.6, "-24"], [0.4, "-36"], [0.2, "-48"], [0, "-60"]];
// Fewer buckets than this are a stub, not an envelope worth drawing.
const MEASURED_MIN_BUCKETS = 9;
const MEASURED_FLOOR_DB = -72;
const IVORY_RGB = "245,240,228";
const AQUA_RGB = "112,218,205";

function reverbProfile(bankName) {
    const name = String(bankName).toLowerCase();
    if (name.includes("plate"))
        return REVERB_PROFILES.plate;
    if (name.includes("room"))
        return REVERB_PROFILES.room;
    return REVERB_PROFILES.hall;
}

function clamp01(value) {
    return clamp(value, 0, 1);
}

function gaussian(value, centre, width) {
    const u = (value - centre) / Math.max(0.001, width);
    return Math.exp(-u * u);
}

function smoothStep(edge0, edge1, value) {
    const u = clamp01((value - edge0) / Math.max(0.0001, edge1 - edge0));
    return u * u * (3 - 2 * u);
}

function usableMeasurement(measurement) {
    return measurement !== null && Array.isArray(measurement.levelsDb) && measurement.levelsDb.length >= MEASURED_MIN_BUCKETS;
}

// 1 kHz sits at band 0.5: 40 Hz to 1 kHz fill the lower half, 1 kHz to 16 kHz the upper.
function frequencyToBand(hz) {
    const f = clamp(hz, 40, 16000);
    return f <= 1000 ? 0.5 * Math.log(f / 40) / Math.log(25) : 0.5 + 0.5 * Math.log(f / 1000) / Math.log(16);
}

// The lower half of the bands takes two thirds of the floor's depth; low bands at +width.
function bandToLane(band, width) {
    const share = band <= 0.5 ? mapRange(band, 0, 0.5, 0, 2 / 3) : mapRange(band, 0.5, 1, 2 / 3, 1);
    return mapRange(1 - share, 0, 1, -width, width);
}

// Lanes crowd into the bands below the damping cutoff, where the tail still has energy.
function laneToBand(lane, damping) {
    const cutoff = mapRange(damping, 0, 1, 0.22, 0.98);
    const top = clamp(cutoff + 0.18 + 0.16 * damping, 0.38, 1);
    const share = mapRange(1 - damping, 0, 1, 0.72, 0.84);
    const focus = mapRange(1 - damping, 0, 1, 1.04, 1.72);
    if (lane <= share)
        return top * Math.pow(lane / share, focus);
    return top + (1 - top) * Math.pow((lane - share) / Math.max(0.001, 1 - share), 3.2);
}

function dampingCut(band, damping) {
    const cutoff = mapRange(damping, 0, 1, 0.18, 0.96);
    return smoothStep(cutoff - 0.08, cutoff + 0.14, band) * Math.pow(1 - damping, 0.68);
}

// Decay time of a band relative to the mid-band RT60.
function spectralDecayShape(kind, band, damping, bassAmount) {
    const low = gaussian(band, 0, 0.34);
    const lowMid = gaussian(band, 0.32, 0.26);
    const upperMid = gaussian(band, 0.62, 0.24);
    const high = Math.pow(clamp01(band), 1.55);
    const highDamping = 0.42 + 0.72 * (1 - damping);
    let shape;
    if (kind === "plate")
        shape = 0.86 - 0.12 * low + 0.18 * lowMid + 0.14 * upperMid - 0.34 * highDamping * high;
    else if (kind === "room")
        shape = 0.88 + (0.06 + 0.24 * bassAmount) * low + 0.2 * lowMid + 0.08 * upperMid - 0.42 * highDamping * high;
    else
        shape = 0.94 + (0.12 + 0.36 * bassAmount) * low + 0.16 * lowMid - 0.06 * upperMid - 0.48 * highDamping * high;
    return clamp(shape - dampingCut(band, damping) * (0.68 + 0.22 * high), 0.16, 1.64);
}

function spectralBrightness(kind, band, damping) {
    const low = gaussian(band, 0, 0.42);
    const presence = gaussian(band, 0.58, 0.32);
    const high = Math.pow(clamp01(band), 1.25);
    const air = high * (0.42 + 0.54 * damping);
    let brightness;
    if (kind === "plate")
        brightness = 0.76 - 0.08 * low + 0.18 * presence + 0.1 * air;
    else if (kind === "room")
        brightness = 0.78 + 0.12 * presence - high * (0.28 - 0.14 * damping);
    else
        brightness = 0.82 + 0.06 * low - high * (0.34 - 0.18 * damping);
    return clamp(brightness - 0.78 * dampingCut(band, damping), 0.05, 1.04);
}

function bandHue(band) {
    if (band < 0.16)
        return 202 - 210 * band;
    if (band < 0.32)
        return 30 + 180 * (band - 0.16);
    if (band < 0.5)
        return 57 + 420 * (band - 0.32);
    if (band < 0.68)
        return 132 + 460 * (band - 0.5);
    if (band < 0.84)
        return 185 + 430 * (band - 0.68);
    return 222 + 400 * (band - 0.84);
}

// A band's colour without its alpha, and the scale that fades the lowest bands. The lane
// loops give each stroke its alpha through globalAlpha, so that thousands of strokes share
// one parsed colour per lane.
function bandPaint(band) {
    const deep = band < 0.18;
    const saturation = deep ? 64 : 86;
    const lightness = deep ? 48 + 22 * band : 56 + 6 * band;
    return {
        colour: "hsl(" + bandHue(band).toFixed(2) + "," + saturation + "%," + lightness.toFixed(2) + "%)",
        alphaScale: deep ? 0.46 + 1.2 * band : 1,
    };
}

// One lane's segments, gathered by their alpha and width steps: each pair of steps is one
// path and one stroke call however many segments share it, which is what keeps a frame of
// thousands of segments cheap to draw. A line no wider than a device pixel is drawn as a
// hairline whose coverage is its width, so such segments go by alpha × width alone, drawn one
// device pixel wide: the same picture in far fewer strokes. A 64th of alpha and a 20th of a
// pixel in width are finer than a hairline on the dark floor shows; widths stop at 3 px.
const LANE_ALPHA_STEPS = 64;
const LANE_WIDTH_STEPS_PER_PX = 20;
const LANE_WIDTH_STEPS = 60;

class LaneStrokes {
    constructor(pixelRatio) {
        this.pixelRatio = pixelRatio;
        // Per step pair, the lane's points: NaN, x, y opens a polyline; x, y continues it.
        // The arrays outlive each lane, so a frame allocates a few dozen of them, not thousands.
        this.points = [];
        this.used = [];
        this.lastKey = -1;
    }

    // A segment from `from` to `to`; with `joined`, one that starts where the previous one
    // ended continues its polyline when the two share their steps.
    add(from, to, alpha, width, joined) {
        const hairline = width * this.pixelRatio <= 1;
        const alphaStep = Math.round(LANE_ALPHA_STEPS * clamp01(hairline ? alpha * width * this.pixelRatio : alpha));
        if (alphaStep === 0) {
            this.lastKey = -1;
            return;
        }
        // Width step 0 stands for the one-device-pixel hairline.
        const widthStep = hairline ? 0 : clamp(Math.round(LANE_WIDTH_STEPS_PER_PX * width), 1, LANE_WIDTH_STEPS);
        const key = alphaStep * (LANE_WIDTH_STEPS + 1) + widthStep;
        let points = this.points[key];
        if (points === undefined) {
            points = [];
            this.points[key] = points;
        }
        if (points.length === 0)
            this.used.push(key);
        if (!joined || key !== this.lastKey)
            points.push(NaN, from.x, from.y);
        points.push(to.x, to.y);
        this.lastKey = key;
    }

    // Draws the lane in the band's colour and starts the next one empty.
    stroke(ctx, paint) {
        ctx.strokeStyle = paint.colour;
        for (const key of this.used) {
            const points = this.points[key];
            ctx.globalAlpha = Math.floor(key / (LANE_WIDTH_STEPS + 1)) / LANE_ALPHA_STEPS;
            const widthStep = key % (LANE_WIDTH_STEPS + 1);
            ctx.lineWidth = widthStep === 0 ? 1 / this.pixelRatio : widthStep / LANE_WIDTH_STEPS_PER_PX;
            ctx.beginPath();
            for (let i = 0; i < points.length;) {
                if (Number.isNaN(points[i])) {
                    ctx.moveTo(points[i + 1], points[i + 2]);
                    i += 3;
                } else {
                    ctx.lineTo(points[i], points[i + 1]);
                    i += 2;
                }
            }
            ctx.stroke();
            points.length = 0;
        }
        this.used.length = 0;
        this.lastKey = -1;
        ctx.globalAlpha = 1;
    }
}

// -60 to 0 dB over heights 0 to 1; the profile's maximum level is full height.
function levelToHeight(level, maxLevel) {
    const share = clamp(Math.max(0, level) / Math.max(0.24, maxLevel), 0.001, 1);
    return (clamp(20 * Math.log10(share), -60, 0) + 60) / 60;
}

// The measured envelope at graph time t (0..1 along a lane), linear; the envelope's buckets
// span lengthSeconds while a lane spans the RT60 shown.
function measuredLevelAt(measurement, t, rtSeconds) {
    const levels = measurement.levelsDb;
    const lengthSeconds = finiteNumber(measurement.lengthSeconds) ? measurement.lengthSeconds : 0;
    const position = clamp01(t * rtSeconds / Math.max(0.25, lengthSeconds));
    const index = position * (levels.length - 1);
    const below = Math.floor(index);
    const above = Math.min(below + 1, levels.length - 1);
    const db = levels[below] + (levels[above] - levels[below]) * (index - below);
    return Math.pow(10, clamp(db, MEASURED_FLOOR_DB, 0) / 20);
}

function reverbInputs() {
    const reverb = families[FAMILY.reverb];
    const value = (name) => paramByName(name, reverb).value;
    return {
        decay: value("RT Mid"),
        size: value("Size"),
        shape: value("Shape"),
        spread: value("Spread"),
        preDelayMs: value("Pre Delay"),
        diffusion: value("Diffusion"),
        bass: value("Bass Mult"),
        highCutHz: value("High Cut"),
        modulation: value("Chorus"),
    };
}

// Everything one frame needs that does not depend on the view.
function envelopeScene(inputs, profile, measurement) {
    const measured = usableMeasurement(measurement) ? measurement : null;
    const rtSeconds = clamp(measurement && finiteNumber(measurement.rtMid) ? measurement.rtMid : inputs.decay, 0.25, 32);
    const pre = mapRange(inputs.preDelayMs, 0, 180, -0.9, -0.38);
    const lengthFactor = mapRange(inputs.size, 0.3, 1.9, 0.84, 1.18);
    const unityLengthFactor = mapRange(1, 0.3, 1.9, 0.84, 1.18);
    const bassFactor = mapRange(inputs.bass, 0.4, 2.4, 0.82, 1.18);
    const envelopeEnd = (factor) =>
        clamp(mapRange(rtSeconds * profile.lowBloom * factor * bassFactor, 0.25, 24, pre + 0.24, 0.94), pre + 0.24, 0.94);
    return {
        inputs,
        profile,
        measured,
        rtSeconds,
        damping: clamp01(mapRange(inputs.highCutHz, 800, 15000, 0, 1)),
        skew: mapRange(inputs.shape, 0, 1, -0.34, 0.34),
        bassAmount: clamp01(mapRange(inputs.bass, 0.4, 2.4, 0, 1)),
        visualSize: clamp(inputs.size * profile.sizeScale, 0.35, 1.9),
        width: mapRange(inputs.size, 0.3, 1.9, 0.48, 1.02),
        unityWidth: mapRange(1, 0.3, 1.9, 0.48, 1.02),
        early: mapRange(inputs.diffusion, 0, 1, 0.22, 0.52) * profile.earlyEnergy,
        pre,
        end: envelopeEnd(lengthFactor),
        unityEnd: envelopeEnd(unityLengthFactor),
    };
}

// Perspective projection of scene points (x time, y level, zf frequency lane) into CSS px.
function envelopeProjection(w, h, view) {
    const zoom = view.zoom;
    const left = 20 + view.offsetX + (w - 40) * (1 - zoom) / 2;
    const top = 54 + view.offsetY + (h - 96) * (1 - zoom) / 2;
    const boundsWidth = (w - 40) * zoom;
    const boundsHeight = (h - 96) * zoom;
    const cosYaw = Math.cos(view.yaw), sinYaw = Math.sin(view.yaw);
    const cosPitch = Math.cos(view.pitch), sinPitch = Math.sin(view.pitch);
    const centreX = left + boundsWidth / 2;
    const centreY = top + boundsHeight / 2;
    return {
        left,
        boundsWidth,
        centreX,
        // Writes into out, so that the lane loops allocate nothing per point.
        project(x, y, zf, out = {}) {
            const rx = x * cosYaw - zf * sinYaw;
            const rz = x * sinYaw + zf * cosYaw;
            const ry = y * cosPitch - rz * sinPitch;
            const depth = rz * cosPitch;
            const perspective = clamp(1 / (1 - 0.13 * depth), 0.76, 1.16);
            out.x = centreX + rx * 0.4 * boundsWidth * perspective;
            out.y = centreY - ry * 0.5 * boundsHeight * perspective + 0.024 * boundsHeight * depth;
            return out;
        },
    };
}

function envelopeFont(size) {
    return "800 " + size + "px \"SF Mono\", Menlo, monospace";
}

function envelopeText(ctx, text, x, y, colour, size) {
    ctx.font = envelopeFont(size);
    ctx.fillStyle = colour;
    ctx.fillText(text, x, y);
}

function strokeSegment(ctx, from, to, colour, width) {
    ctx.beginPath();
    ctx.moveTo(from.x, from.y);
    ctx.lineTo(to.x, to.y);
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.stroke();
}

function sceneLine(ctx, projection, a, b, colour, width) {
    strokeSegment(ctx, projection.project(a[0], a[1], a[2]), projection.project(b[0], b[1], b[2]), colour, width);
}

function drawFloorBox(ctx, projection, scene, end, halfWidth, rgb, alpha, width) {
    const corners = [[scene.pre, -halfWidth], [end, -halfWidth], [end, halfWidth], [scene.pre, halfWidth]]
        .map(([x, zf]) => projection.project(x, 0, zf));
    ctx.beginPath();
    corners.forEach((corner, i) => (i === 0 ? ctx.moveTo(corner.x, corner.y) : ctx.lineTo(corner.x, corner.y)));
    ctx.closePath();
    ctx.fillStyle = rgba(rgb, 0.11 * alpha);
    ctx.fill();
    ctx.strokeStyle = rgba(rgb, alpha);
    ctx.lineWidth = width;
    ctx.stroke();
}

function drawEnvelopeGrids(ctx, projection, scene) {
    const width = scene.width;
    for (let i = 0; i <= 32; ++i) {
        const x = mapRange(i / 32, 0, 1, -0.9, 0.95);
        const major = i % 4 === 0;
        sceneLine(ctx, projection, [x, 0, -width], [x, 0, width],
                  rgba(IVORY_RGB, major ? 0.085 : 0.033), major ? 0.65 : 0.38);
    }
    for (let i = 0; i <= 28; ++i) {
        const zf = bandToLane(i / 28, width);
        const major = i % 4 === 0;
        sceneLine(ctx, projection, [-0.9, 0, zf], [0.95, 0, zf],
                  rgba(IVORY_RGB, major ? 0.078 : 0.028), major ? 0.65 : 0.35);
    }
}

function drawFrequencyTicks(ctx, projection, scene) {
    for (const hz of ENVELOPE_TICKS_HZ) {
        const zf = bandToLane(frequencyToBand(hz), scene.width);
        const reference = hz === 1000;
        const foot = projection.project(0.95, -0.006, zf);
        strokeSegment(ctx, foot, projection.project(0.95, 0.035, zf),
                      reference ? rgba(AQUA_RGB, 0.42) : rgba(IVORY_RGB, 0.16), reference ? 1.1 : 0.7);
        envelopeText(ctx, hz < 1000 ? String(hz) : hz / 1000 + "k", foot.x, foot.y + 12,
                     reference ? rgba(AQUA_RGB, 0.82) : rgba(IVORY_RGB, 0.46), 8);
    }
}

function drawPreDelayWall(ctx, projection, scene) {
    const { pre, width } = scene;
    sceneLine(ctx, projection, [pre, 0, -width], [pre, 0, width], rgba(TEAL_RGB, 0.34), 1);
    for (const zf of [-width, width])
        sceneLine(ctx, projection, [pre, 0, zf], [pre, 0.08, zf], rgba(TEAL_RGB, 0.18), 0.75);
}

function drawVolumeAxis(ctx, projection, scene) {
    const { pre, width } = scene;
    // The axis stands at whichever end of the wall the view turns to the left.
    const minusEnd = projection.project(pre, 0, -width);
    const plusEnd = projection.project(pre, 0, width);
    const axisZ = minusEnd.x <= plusEnd.x ? -width : width;
    const base = axisZ === -width ? minusEnd : plusEnd;
    const axisTop = projection.project(pre, 1, axisZ);
    strokeSegment(ctx, base, axisTop, rgba(AQUA_RGB, 0.74), 1.2);

    const side = base.x < 92 ? 1 : base.x < projection.centreX ? -1 : 1;
    for (const [height, label] of ENVELOPE_VOLUME_MARKS) {
        const mark = projection.project(pre, height, axisZ);
        strokeSegment(ctx, mark, { x: mark.x + 8 * side, y: mark.y }, rgba(AQUA_RGB, 0.42), 1);
        envelopeText(ctx, label, mark.x + 26 * side, mark.y + 3, rgba(AQUA_RGB, 0.86), 9);
    }
    envelopeText(ctx, "VOLUME dB", axisTop.x + 12 * side, axisTop.y - 12, rgba(AQUA_RGB, 0.86), 10);
}

function drawEarlyReflections(ctx, projection, scene) {
    const { pre, profile, inputs, damping } = scene;
    const span = clamp((0.026 + 0.018 * scene.visualSize + 0.018 * inputs.diffusion) * profile.earlyWidth, 0.022, 0.085);
    const earlyEnd = Math.min(scene.end - 0.08, pre + span);
    const lanes = [];
    for (let j = 0; j < ENVELOPE_EARLY_LANES; ++j) {
        const band = laneToBand(j / (ENVELOPE_EARLY_LANES - 1), damping);
        lanes.push({ band, zf: bandToLane(band, scene.width), tilt: spectralBrightness(profile.kind, band, damping), paint: bandPaint(band) });
    }
    const slices = [];
    for (let n = 0; n < ENVELOPE_EARLY_SLICES; ++n) {
        const tn = n / (ENVELOPE_EARLY_SLICES - 1);
        // Three clusters: the first wall bounce, then the side walls, then the far wall.
        const first = Math.exp(-(((tn - 0.1) * 10) ** 2));
        const side = Math.exp(-(((tn - 0.33) * 8) ** 2)) * (profile.kind === "hall" ? 0.48 : 0.74);
        const far = Math.exp(-(((tn - 0.68) * 7) ** 2)) * (profile.kind === "plate" ? 0.36 : 0.52);
        const level = clamp((first + side + far) * (0.16 + 0.16 * inputs.diffusion) * profile.earlyEnergy, 0.006, 0.18);
        slices.push({ n, level, x: mapRange(tn, 0, 1, pre + 0.006, earlyEnd), alpha: clamp(0.06 + 0.32 * level, 0.035, 0.44) });
    }
    const strokes = new LaneStrokes(pixelRatio());
    const foot = {}, head = {};
    for (const lane of lanes) {
        for (const { n, level, x, alpha } of slices) {
            const ripple = 0.86 + 0.14 * Math.sin(0.81 * n + 9 * lane.band);
            const height = 0.52 * levelToHeight(level * lane.tilt * ripple, profile.maxLevel);
            strokes.add(projection.project(x, 0, lane.zf, foot), projection.project(x, height, lane.zf, head),
                        alpha * (0.42 + 0.58 * lane.tilt) * lane.paint.alphaScale, 0.26 + 0.34 * level, false);
        }
        strokes.stroke(ctx, lane.paint);
    }
}

// A lane's contour: a part that depends on time alone, plus ripple × sin(rate t + phase band).
function laneContourTerms(kind, shape, skew) {
    if (kind === "plate")
        return { base: (t) => 0.92 + 0.1 * Math.exp(-(((t - 0.1) * 6.2) ** 2)), ripple: 0.025, rate: 42, phase: 18 };
    if (kind === "room")
        return { base: (t) => 0.86 + (0.16 + 0.18 * shape) * Math.exp(-(((t - 0.2) * 5.4) ** 2)) - (0.06 + 0.08 * shape) * t,
                 ripple: 0.035, rate: 30, phase: 9 };
    return { base: (t, arc) => 0.86 + (0.16 + 0.16 * shape) * arc + skew * (0.18 - 0.24 * t), ripple: -0.035, rate: 10, phase: 5 };
}

// The lane-independent part of the tail at each point along a lane. Each sine whose phase
// moves with the lane, sin(a t + b), is kept as sin(a t) and cos(a t): a lane then needs one
// sine and cosine of b, not one sine per point (sin(x + b) = sin x cos b + cos x sin b).
function tailTimeline(scene, contour, textureRate, swayRate) {
    const { inputs, profile, measured, rtSeconds } = scene;
    const shapePower = mapRange(inputs.shape, 0, 1, 0.62, 1.58);
    const diffusionBuild = mapRange(inputs.diffusion, 0, 1, 0.42, 1.62);
    const decayRate = mapRange(inputs.shape, 0, 1, 1.24, 0.82);
    const densityScale = mapRange(inputs.diffusion, 0, 1, 0.72, 1.08);
    const points = [];
    for (let i = 0; i < ENVELOPE_LANE_POINTS; ++i) {
        const t = i / (ENVELOPE_LANE_POINTS - 1);
        const shapedTime = clamp01(Math.pow(t, shapePower));
        const arc = Math.sin(Math.PI * t);
        points.push({
            t,
            arc,
            earlyBump: Math.exp(-(((t - 0.045) * 24) ** 2)) * scene.early * 0.025,
            onset: 1 - Math.exp(-shapedTime * (2.4 + profile.densityBuild * diffusionBuild)),
            decay: Math.pow(0.001, t * decayRate),
            measured: measured ? measuredLevelAt(measured, t, rtSeconds) : 0,
            density: (0.22 + 0.78 * (1 - Math.exp(-t * profile.densityBuild * diffusionBuild))) * densityScale,
            shoulder: 0.96 - t * (0.32 + 0.08 * inputs.modulation + 0.22 * (1 - inputs.diffusion)),
            build: smoothStep(0, 0.055 + 0.035 * (1 - inputs.diffusion), t),
            contourBase: contour.base(t, arc),
            contourSin: Math.sin(contour.rate * t),
            contourCos: Math.cos(contour.rate * t),
            textureSin: Math.sin(textureRate * t),
            textureCos: Math.cos(textureRate * t),
            swaySin: Math.sin(swayRate * t),
            swayCos: Math.cos(swayRate * t),
        });
    }
    return points;
}

function drawTail(ctx, projection, scene) {
    const { inputs, profile, measured, damping, pre, rtSeconds } = scene;
    const textureDepth = mapRange(inputs.diffusion, 0, 1, 0.34, 0.04);
    const modulation = inputs.modulation;
    const contour = laneContourTerms(profile.kind, inputs.shape, scene.skew);
    const timeline = tailTimeline(scene, contour, mapRange(inputs.diffusion, 0, 1, 14, 38), 10 + 18 * modulation);
    const strokes = new LaneStrokes(pixelRatio());
    let previous = {}, current = {};
    for (let k = 0; k < ENVELOPE_TAIL_LANES; ++k) {
        const band = laneToBand(k / (ENVELOPE_TAIL_LANES - 1), damping);
        const zf = bandToLane(band, scene.width);
        const decayShape = spectralDecayShape(profile.kind, band, damping, scene.bassAmount);
        const laneEnd = clamp(mapRange(rtSeconds * decayShape, 0.25, 24, pre + 0.24, 0.94), pre + 0.1, 0.94);
        const brightness = spectralBrightness(profile.kind, band, damping);
        const paint = bandPaint(band);
        const lift = 1 + 0.42 * (1 - damping) * Math.pow(1 - band, 1.4);
        const brightnessAlpha = clamp(1.18 * brightness, 0.12, 1);
        const sagDepth = 0.06 + 0.16 * (1 - decayShape);
        const contourPhase = contour.phase * band;
        const contourPhaseSin = contour.ripple * Math.sin(contourPhase);
        const contourPhaseCos = contour.ripple * Math.cos(contourPhase);
        const texturePhase = 13 * band + 0.11 * k;
        const texturePhaseSin = Math.sin(texturePhase), texturePhaseCos = Math.cos(texturePhase);
        const swayPhase = 8 * band + 0.045 * k;
        const swayPhaseSin = Math.sin(swayPhase), swayPhaseCos = Math.cos(swayPhase);
        let previousHeight = 0;
        for (let i = 0; i < ENVELOPE_LANE_POINTS; ++i) {
            const point = timeline[i];
            const t = point.t;
            const sag = 1 - sagDepth * point.arc;
            const textureWave = point.textureSin * texturePhaseCos + point.textureCos * texturePhaseSin;
            const texture = 1 - textureDepth * (0.5 + 0.5 * textureWave);
            const contourValue = point.contourBase + point.contourSin * contourPhaseCos + point.contourCos * contourPhaseSin;
            const tail = point.decay * point.onset * brightness * clamp(sag * texture * contourValue, 0.48, 1.18);
            const laneLevel = measured
                ? 0.34 * tail + 0.66 * Math.max(0, point.measured) * (0.76 + 0.28 * brightness)
                : tail;
            const height = levelToHeight((point.earlyBump + laneLevel * point.shoulder) * profile.tailEnergy, profile.maxLevel)
                * point.build;
            const swayWave = point.swaySin * swayPhaseCos + point.swayCos * swayPhaseSin;
            projection.project(mapRange(t, 0, 1, pre, laneEnd), height, zf + swayWave * modulation * (0.006 + 0.018 * point.arc), current);
            if (i > 0) {
                const segmentHeight = clamp01((previousHeight + height) / 2);
                const alpha = (0.08 + 0.48 * Math.sqrt(segmentHeight)) * point.density * lift * brightnessAlpha;
                strokes.add(previous, current, alpha * paint.alphaScale, 0.28 + 0.54 * segmentHeight * lift, true);
            }
            const spare = previous;
            previous = current;
            current = spare;
            previousHeight = height;
        }
        strokes.stroke(ctx, paint);
    }
}

function drawRt60Label(ctx, projection, scene) {
    const middle = (scene.pre + scene.end) / 2;
    const near = projection.project(middle, -0.02, -1.18 * scene.width);
    const far = projection.project(middle, -0.02, 1.18 * scene.width);
    const anchor = near.y >= far.y ? near : far;
    envelopeText(ctx, "RT60 " + scene.rtSeconds.toFixed(2) + " sec", anchor.x, anchor.y + 18, rgba(TEAL_RGB, 0.88), 10);
}

// Flat, under the scene: how wide the tail spreads and how little the two sides correlate.
function drawStereoField(ctx, projection, scene, h) {
    const { spread, size } = scene.inputs;
    const cx = projection.centreX;
    const y0 = h - 72;
    const halfWidth = mapRange(spread, 0, 1, 44, 178);
    const correlation = mapRange(spread, 0, 1, 0.96, 0.18);
    ctx.save();
    ctx.globalAlpha = 0.92;
    const crossColour = rgba(IVORY_RGB, 0.12);
    strokeSegment(ctx, { x: cx - 198, y: y0 }, { x: cx + 198, y: y0 }, crossColour, 1);
    strokeSegment(ctx, { x: cx, y: y0 - 18 }, { x: cx, y: y0 + 18 }, crossColour, 1);

    const gradient = ctx.createLinearGradient(cx - halfWidth, 0, cx + halfWidth, 0);
    gradient.addColorStop(0, rgba(TEAL_RGB, 0.16));
    gradient.addColorStop(0.5, "rgba(255,83,104,0.58)");
    gradient.addColorStop(1, rgba(TEAL_RGB, 0.16));
    ctx.beginPath();
    ctx.moveTo(cx - halfWidth, y0);
    ctx.quadraticCurveTo(cx, y0 - 12 - 16 * spread, cx + halfWidth, y0);
    ctx.strokeStyle = gradient;
    ctx.lineWidth = 7;
    ctx.lineCap = "round";
    ctx.stroke();

    envelopeText(ctx, "L", cx - 218, y0 + 4, rgba(AQUA_RGB, 0.74), 9);
    envelopeText(ctx, "R", cx + 218, y0 + 4, rgba(AQUA_RGB, 0.74), 9);
    envelopeText(ctx, "STEREO FIELD " + Math.round(100 * spread) + " / CORR " + correlation.toFixed(2), cx, y0 + 24,
                 "rgba(255,83,104,0.86)", 10);
    envelopeText(ctx, "SIZE " + size.toFixed(2) + "x / 1x REF", cx, y0 - 24, rgba(IVORY_RGB, 0.58), 9);
    ctx.restore();
}

function drawEnvelopeHeader(ctx, scene, w) {
    const source = scene.measured ? "MEASURED DSP IR" : "RT60 TAIL";
    envelopeText(ctx, source + " / " + scene.profile.name, w - 260, 23, rgba(IVORY_RGB, 0.76), 10);
    envelopeText(ctx, "REVERB LENGTH " + scene.rtSeconds.toFixed(2) + " sec", w - 270, 42, rgba(TEAL_RGB, 0.86), 11);
}

/**
 * One frame of the reverb view over the canvas area rect (CSS px: width, height), seen
 * through view ({offsetX, offsetY, zoom, yaw, pitch}, the reverb view state). The caller
 * has sized and scaled the surface and drawn the flat grid, which shows faintly through.
 */
function drawReverbEnvelope(ctx, rect, view) {
    const w = rect.width;
    const h = rect.height;
    const scene = envelopeScene(reverbInputs(), reverbProfile(currentBank().name), impulseMeasurement);
    const projection = envelopeProjection(w, h, view);

    ctx.save();
    ctx.fillStyle = "rgba(2,8,9,0.92)";
    ctx.fillRect(0, 0, w, h);
    ctx.textAlign = "center";
    ctx.textBaseline = "alphabetic";
    ctx.lineCap = "butt";

    // The ivory box is the reverb at size 1: against it the teal box shows how far size
    // and bass stretch this one.
    drawFloorBox(ctx, projection, scene, scene.unityEnd, scene.unityWidth, IVORY_RGB, 0.16, 0.75);
    drawFloorBox(ctx, projection, scene, scene.end, scene.width, TEAL_RGB, 0.28, 1.1);
    drawEnvelopeGrids(ctx, projection, scene);
    drawFrequencyTicks(ctx, projection, scene);
    drawPreDelayWall(ctx, projection, scene);
    drawVolumeAxis(ctx, projection, scene);
    drawEarlyReflections(ctx, projection, scene);
    drawTail(ctx, projection, scene);
    for (const band of [3 / 8, 5 / 8, 7 / 8]) {
        const zf = bandToLane(band, scene.width);
        sceneLine(ctx, projection, [0.96, 0, zf], [0.96, 0.24, zf], rgba(IVORY_RGB, 0.075), 0.55);
    }
    drawRt60Label(ctx, projection, scene);
    drawStereoField(ctx, projection, scene, h);
    drawEnvelopeHeader(ctx, scene, w);
    ctx.restore();
}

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

const FEEDBACK_MAX_FILES = 8;
// The plug-in refuses more; checking the sizes first spares reading files only to be refused.
const FEEDBACK_MAX_BYTES = 10 * 1024 * 1024;

const FEEDBACK_FORMS = Object.freeze({
    error: Object.freeze({
        kind: "report",
        heading: "Error Report",
        intro: "Save this report and attachments on this Mac. Nothing is sent automatically.",
        hasTitle: false,
        detailsPlaceholder: "Describe the problem",
        dropText: "Drag screenshots, audio, logs, or PDFs here",
    }),
    idea: Object.freeze({
        kind: "idea",
        heading: "Idea Send",
        intro: "Save this idea and attachments on this Mac. Nothing is sent automatically.",
        hasTitle: true,
        detailsPlaceholder: "Details",
        dropText: "Drag reference files here",
    }),
});

// The browser's own selection: nothing reaches the panel or the plug-in before "Load".
let modalFamilyIndex = 0;
let modalBankIndex = 0;
let modalProgramIndex = 0;
let feedbackFiles = [];
let feedbackPending = false;

function dialogElement(tag, className, text) {
    const element = document.createElement(tag);
    if (className)
        element.className = className;
    if (text !== undefined)
        element.textContent = text;
    return element;
}

function dialogButton(text, className, onClick) {
    const button = dialogElement("button", className, text);
    button.type = "button";
    if (onClick)
        button.addEventListener("click", onClick);
    return button;
}

function openModal(kind) {
    const isForm = Object.prototype.hasOwnProperty.call(FEEDBACK_FORMS, kind);
    if (kind !== "presets" && !isForm)
        return;
    feedbackFiles = [];
    feedbackPending = false;
    leaveHelpMode();
    if (isForm) {
        renderFeedbackForm(FEEDBACK_FORMS[kind]);
    } else {
        modalFamilyIndex = familyIndex;
        modalBankIndex = bankIndex;
        modalProgramIndex = programIndex;
        renderPresetBrowser();
    }
    $("modalLayer").hidden = false;
}

function closeModal() {
    $("modalLayer").hidden = true;
    $("modal").replaceChildren();
}

function selectModalPreset(family, bankChoice, program) {
    modalFamilyIndex = family;
    modalBankIndex = bankChoice;
    modalProgramIndex = program;
    renderPresetBrowser();
}

function renderPresetBrowser() {
    const family = families[modalFamilyIndex];
    const shownBank = family.banks[modalBankIndex];

    const familyList = dialogElement("div", "preset-families");
    families.forEach((candidate, index) => {
        const button = dialogButton("", "family-choice", () => selectModalPreset(index, 0, 0));
        button.dataset.family = String(index);
        button.classList.toggle("is-active", index === modalFamilyIndex);
        button.append(dialogElement("strong", "", candidate.name));
        familyList.append(button);
    });

    const bankSelect = dialogElement("select");
    bankSelect.id = "presetBank";
    family.banks.forEach((b, index) => {
        const selected = index === modalBankIndex;
        bankSelect.append(new Option(b.number + " " + b.name, String(index), selected, selected));
    });
    bankSelect.addEventListener("change", () => selectModalPreset(modalFamilyIndex, Number(bankSelect.value), 0));
    const bankLabel = dialogElement("label", "preset-bank", "Bank ");
    bankLabel.append(bankSelect);

    const programList = dialogElement("div", "preset-programs");
    shownBank.programs.forEach((name, index) => {
        const button = dialogButton("", "program-choice", () => selectModalPreset(modalFamilyIndex, modalBankIndex, index));
        button.dataset.program = String(index);
        button.classList.toggle("is-active", index === modalProgramIndex);
        button.append(dialogElement("strong", "", (index + 1) + ". " + name),
                      dialogElement("small", "", presetDescription(shownBank, name)));
        programList.append(button);
    });

    const programColumn = dialogElement("div", "preset-bank-column");
    programColumn.append(bankLabel, programList);
    const layout = dialogElement("div", "preset-browser");
    layout.append(familyList, programColumn);

    const actions = dialogElement("div", "modal-actions");
    const cancel = dialogButton("Cancel");
    cancel.dataset.close = "";
    actions.append(cancel, dialogButton("Load", "primary", loadModalPreset));

    $("modal").replaceChildren(dialogElement("h3", "", "Preset Browser"),
                               dialogElement("p", "", "Select a family, bank and program, then Load. Cancel leaves the sound unchanged."),
                               layout, actions);
}

function loadModalPreset() {
    familyIndex = modalFamilyIndex;
    bankIndex = modalBankIndex;
    programIndex = modalProgramIndex;
    // Applies, renders and pushes to the machine being edited, as a wheel step does.
    loadProgram();
    closeModal();
}

function attachmentListText(files) {
    return files.length === 0 ? "No files attached" : "Attached: " + files.map((file) => file.name).join(", ");
}

function bindDropZone(zone, fileList) {
    const dragOver = (event) => {
        event.preventDefault();
        if (event.dataTransfer)
            event.dataTransfer.dropEffect = "copy";
        zone.classList.add("is-over");
    };
    zone.addEventListener("dragenter", dragOver);
    zone.addEventListener("dragover", dragOver);
    zone.addEventListener("dragleave", () => zone.classList.remove("is-over"));
    zone.addEventListener("drop", (event) => {
        event.preventDefault();
        zone.classList.remove("is-over");
        const dropped = event.dataTransfer ? Array.from(event.dataTransfer.files) : [];
        // A drop replaces the list: what the form shows is exactly what will be saved.
        feedbackFiles = dropped.slice(0, FEEDBACK_MAX_FILES);
        fileList.textContent = attachmentListText(feedbackFiles);
    });
}

function renderFeedbackForm(form) {
    const fields = [];
    if (form.hasTitle) {
        const title = dialogElement("input", "feedback-title");
        title.type = "text";
        title.placeholder = "Title";
        fields.push(title);
    }
    const details = dialogElement("textarea", "feedback-details");
    details.placeholder = form.detailsPlaceholder;
    const dropZone = dialogElement("div", "drop-zone", form.dropText);
    const fileList = dialogElement("div", "file-list", attachmentListText([]));
    bindDropZone(dropZone, fileList);
    const status = dialogElement("div", "feedback-status");
    status.id = "feedbackStatus";
    status.setAttribute("role", "status");
    fields.push(details, dropZone, fileList, status);

    const actions = dialogElement("div", "modal-actions");
    const cancel = dialogButton("Cancel");
    cancel.dataset.close = "";
    const save = dialogButton("Save on this Mac", "primary", () => saveFeedback(form.kind));
    save.dataset.saveFeedback = form.kind;
    actions.append(cancel, save);

    const body = dialogElement("div", "feedback-form");
    body.append(...fields);
    $("modal").replaceChildren(dialogElement("h3", "", form.heading), dialogElement("p", "", form.intro), body, actions);
}

function showFeedbackStatus(text) {
    const status = $("feedbackStatus");
    if (status)
        status.textContent = text;
}

function readAttachment(file) {
    return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => {
            const dataUrl = String(reader.result);
            resolve({ name: file.name, data: dataUrl.slice(dataUrl.indexOf(",") + 1) });
        };
        reader.onerror = reader.onabort = () => reject(new Error("Cannot read attachment"));
        reader.readAsDataURL(file);
    });
}

function feedbackContext() {
    const family = currentFamily();
    return {
        family: family.name,
        bank: currentBank().name,
        program: currentProgram(),
        // The family's own set, also while the sampler or signal-tool bank is shown.
        parameters: family.params.map((param) => ({ id: param.id, value: param.value })),
    };
}

async function saveFeedback(kind) {
    if (feedbackPending)
        return;
    if (bridgeBackend() === null) {
        showFeedbackStatus("Local saving is available inside the plug-in.");
        return;
    }
    const modal = $("modal");
    const detailsField = modal.querySelector(".feedback-details");
    const details = detailsField ? detailsField.value.trim() : "";
    if (!details) {
        showFeedbackStatus("Please enter details before saving.");
        return;
    }
    const files = feedbackFiles;
    if (files.reduce((total, file) => total + file.size, 0) > FEEDBACK_MAX_BYTES) {
        showFeedbackStatus("Attachments must total 10 MB or less.");
        return;
    }
    const titleField = modal.querySelector(".feedback-title");
    const title = kind === "idea" && titleField ? titleField.value : "";

    feedbackPending = true;
    showFeedbackStatus("Saving...");
    try {
        const attachments = await Promise.all(files.map(readAttachment));
        // The bridge keeps a failed emit's message for the page; the form shows it too.
        if (!emitToHost(EVENTS.saveFeedback, { kind, title, details, attachments, context: feedbackContext() }))
            throw new Error(String(window.__sorvelBridgeError));
    } catch (error) {
        feedbackPending = false;
        showFeedbackStatus(error && error.message !== undefined ? String(error.message) : String(error));
    }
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

// The layer and its section outlive every dialog, so their listeners are bound once. Only a
// press that starts on the backdrop closes: a text selection that ends outside keeps the form.
$("modalLayer").addEventListener("pointerdown", (event) => {
    if (event.target === event.currentTarget)
        closeModal();
});
$("modal").addEventListener("click", (event) => {
    if (event.target instanceof Element && event.target.closest("[data-close]"))
        closeModal();
});

// ==== 12. Start =============================================================================

uiStateReady = !bridgePresentAtStart;
window.liveGrDb = 0;
listenToHost(EVENTS.parameterSync, onParameterSync);
listenToHost(EVENTS.levels, onLevels);
listenToHost(EVENTS.samplerState, onSamplerState);
listenToHost(EVENTS.impulseResponse, onImpulseResponse);
listenToHost(EVENTS.feedbackSaved, onFeedbackSaved);
bindController();
bindCanvasGestures();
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
