// The catalogue: families, banks, programs, parameter sets and their descriptions.

import { currentFamily } from "./pageState.js";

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

export const families = [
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

export const FAMILY = Object.freeze({ reverb: 0, space: 1, time: 2, pitch: 3, mastering: 4, dynamics: 5, classic: 6 });
export const SAMPLER_BANK = 7;
export const SIGNAL_TOOL_BANK = 17;

export function slugParamName(name) {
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

export let samplerParamSet = null;
let diagParamSet = null;

export function samplerParams() {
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

export function diagParams() {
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
export const samplerPrograms = {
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

export const diagPrograms = {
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

export const bankDescriptions = {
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

export const characterDescriptions = {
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

export const specialProgramDescriptions = {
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

export function presetDescription(bankRecord, programName) {
    if (Object.prototype.hasOwnProperty.call(specialProgramDescriptions, programName))
        return specialProgramDescriptions[programName];
    const cut = programName.lastIndexOf(" / ");
    const character = cut >= 0 ? programName.slice(cut + 3) : "";
    const parts = [bankDescriptions[bankRecord.number],
                   Object.prototype.hasOwnProperty.call(characterDescriptions, character) ? characterDescriptions[character] : undefined];
    return parts.filter((text) => text).join(" ");
}

export function paramInSet(set, name) {
    return set.find((param) => param.name === name);
}

export function paramByName(name, family = currentFamily()) {
    return paramInSet(family.params, name);
}

