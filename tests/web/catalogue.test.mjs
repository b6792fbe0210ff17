// The programme catalogue and the factory formulas, called directly in the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launchBrowser, openPanel, approxEqual } from "./support/panel.mjs";
import { FAMILY_PARAMETER_IDS } from "./support/parameterIds.mjs";

let server, browser, panel;

before(async () => {
    let origin;
    ({ server, origin } = await startServer());
    browser = await launchBrowser();
    panel = await openPanel(browser, origin, { bridge: "none" });
});

after(async () => {
    await panel?.close();
    await browser?.close();
    server?.close();
});

const inPage = (fn, arg) => panel.page.evaluate(fn, arg);

test("the 59 family parameter ids are the plug-in's synced family ids, in order", async () => {
    const ids = await inPage(() => window.TovarelOrbel.families.flatMap((f) => f.params.map((p) => p.id)));
    assert.deepEqual(ids, FAMILY_PARAMETER_IDS);
    const slugs = await inPage(() => ["A+B & C", "__Edge--Case__", "M/S Balance"].map(window.TovarelOrbel.slugParamName));
    assert.deepEqual(slugs, ["aplusb_and_c", "edge_case", "m_s_balance"]);
    const sets = await inPage(() => [window.TovarelOrbel.samplerParams(), window.TovarelOrbel.diagParams()]
        .map((set) => set.map((p) => [p.name, p.id, p.value, p.min, p.max, p.unit])));
    assert.deepEqual(sets, [
        [["Length", "sampler_length", 2.7, 0.1, 21.8, "s"], ["Rate", "sampler_rate", 100, -100, 199, "%"],
         ["Trigger", "sampler_trigger", 1, 0, 2, ""], ["Threshold", "sampler_threshold", -24, -60, 0, "dB"],
         ["Mark", "sampler_mark", 5, 0, 20, "ms"], ["Fade", "sampler_fade", 5, 0, 50, "ms"],
         ["Channels", "sampler_channels", 1, 0, 1, ""], ["Mix", "sampler_mix", 1, 0, 1, ""]],
        [["Mode", "diagnosticMode", 1, 0, 4, ""], ["Frequency", "diagnosticFrequency", 1000, 20, 20000, "Hz"],
         ["Level", "diagnosticLevel", -12, -30, 0, "dB"]],
    ]);
});

test("families browse their banks in order, sharing the very same bank records", async () => {
    const layout = await inPage(() => {
        const f = window.TovarelOrbel.families;
        return {
            families: f.map((family) => [family.id, family.name, family.hint, family.visual, family.banks.map((b) => b.number)]),
            spaceSharesReverb: f[1].banks.every((b) => f[0].banks.includes(b)),
            pitchSharesTime: f[3].banks[0] === f[2].banks[3],
            pitchSharesClassic: f[3].banks[1] === f[6].banks[2],
            ownBank18: f[0].banks[8] !== f[6].banks[0]
                && JSON.stringify(f[0].banks[8].programs) === JSON.stringify(f[6].banks[0].programs),
            defaultsInRange: f.every((family) => family.params.every((p) => p.baseValue === p.value && p.min <= p.value && p.value <= p.max)),
        };
    });
    assert.deepEqual(layout.families, [
        ["reverb", "Reverb", "Banks 1-4, 11-14, 18-19", "3D Reverb Envelope", [1, 2, 3, 4, 11, 12, 13, 14, 18, 19]],
        ["space", "Space", "Reflections / Motion / Depth", "Spatial Reflection Map", [3, 12, 13, 14]],
        ["time", "Time", "Banks 5-8, 15", "Delay / Pitch Trace", [5, 6, 7, 8, 15]],
        ["pitch", "Pitch", "Pitch/Doppler / Chorus", "Spectrum Trace", [8, 20]],
        ["mastering", "Mastering", "Bank 9 / Test & Reference", "EQ / Stereo Field", [9, 17]],
        ["dynamics", "Dynamics", "Banks 10, 16", "Transfer Curve", [10, 16]],
        ["classic", "Classic", "Spectral delay collections", "Spectral Delay Editor", [18, 19, 20, 21]],
    ]);
    assert.deepEqual([layout.spaceSharesReverb, layout.pitchSharesTime, layout.pitchSharesClassic, layout.ownBank18, layout.defaultsInRange],
                     [true, true, true, true, true]);
});

test("program names follow the character rule, with the sampler and signal-tool lists", async () => {
    const names = await inPage(() => {
        const f = window.TovarelOrbel.families;
        return { bank1: f[0].banks[0].programs, bank21: f[6].banks[3].programs, bank7: f[2].banks[2].programs, bank17: f[4].banks[1].programs };
    });
    assert.equal(names.bank1[0], "Open Halls / Soft");
    assert.equal(names.bank21[9], "Spectral Echoes / Floating");
    assert.deepEqual(names.bank1.map((n) => n.split(" / ")[1]),
                     ["Soft", "Clear", "Warm", "Wide", "Close", "Deep", "Airy", "Dense", "Slow", "Floating"]);
    assert.deepEqual(names.bank7, ["Stereo 2s", "Mono 4s", "Mono 1s", "Half Speed 2s", "Reverse 2s",
                                   "Stereo Hit 1s", "Half Speed Hit", "Reverse Hit", "Stereo 8s", "Mono 16s"]);
    assert.deepEqual(names.bank17, ["Bass 80 Hz", "Mid 400 Hz", "Presence 2 kHz", "Reference 1 kHz", "Treble 8 kHz",
                                    "Sweep", "Impulse", "Tuning 440 Hz", "Noise", "Input Monitor"]);
});

test("a program's description joins bank and character texts; special programs have their own", async () => {
    const cases = [
        [0, 0, "Open Halls / Warm", "넓고 자연스러운 홀 테일. 보컬, 피아노와 오케스트라에 어울립니다. 저중역의 잔향 밀도를 높이고 고역을 차분하게 정리합니다."],
        [2, 2, "Reverse Hit", "짧은 타격음을 역재생해 전환용 흡입 효과를 만듭니다."],
        [4, 1, "Input Monitor", "효과를 더하지 않고 입력 신호와 라우팅을 감시합니다."],
        [6, 3, "Spectral Echoes", "주파수 대역마다 다른 반복과 피드백을 적용하는 스펙트럴 에코입니다."],
        [6, 3, "Spectral Echoes / Unknown", "주파수 대역마다 다른 반복과 피드백을 적용하는 스펙트럴 에코입니다."],
    ];
    for (const [family, bankIndex, program, expected] of cases) {
        const text = await inPage(([f, b, name]) =>
            window.TovarelOrbel.presetDescription(window.TovarelOrbel.families[f].banks[b], name), [family, bankIndex, program]);
        assert.equal(text, expected, program);
    }
});

// Factory values: family, bank, program (1-based), expected values by parameter name.
const FACTORY_CASES = [
    { family: 0, bank: 1, program: 1, why: "Reverb bank 1 program 1: T = -2/3, W = sin(2.04), A = cos(1.38)",
      values: { "RT Mid": 3.8686, "Size": 1.00536, "Shape": 0.364, "Spread": 0.49, "Pre Delay": 37.62, "Diffusion": 0.56,
                "Bass Mult": 1.4644, "High Cut": 5853.1, "Chorus": 0.3605, "Random": 0, "Mix": 0.3752 } },
    { family: 0, bank: 11, program: 10, why: "Reverb bank 11 program 10: Random only in bank 11",
      values: { "RT Mid": 7.7836, "Random": 0.7, "Pre Delay": 70.58 } },
    { family: 5, bank: 16, program: 10, why: "Dynamics bank 16 program 10 ignores the defaults",
      values: { "Threshold": -54, "Ratio": 15.9, "Attack": 58, "Release": 1020, "Knee": 0.23, "Gate": -25,
                "Sidechain": 2680, "Makeup": 9.5 } },
    { family: 2, bank: 5, program: 1, why: "Time bank 5 program 1: delays D (0.55 + 0.13 P) + 30 T, feedback D + 0.18 W",
      values: { "Delay A": 101.6, "Delay B": 188.64, "Feedback A": 0.31517 } },
    { family: 4, bank: 9, program: 1, why: "Mastering bank 9 program 1: clamped at the low ends",
      values: { "EQ Freq": 20, "EQ Q": 0.2, "L/R Swap": 0 } },
];

test("factory values match the worked programs", async () => {
    for (const c of FACTORY_CASES) {
        const values = await inPage(({ family, bank, program }) => {
            const o = window.TovarelOrbel;
            const f = o.families[family];
            return Object.fromEntries(f.params.map((p) => [p.name, o.presetValueForParam(f, bank, program, p)]));
        }, c);
        for (const [name, expected] of Object.entries(c.values))
            assert.ok(approxEqual(values[name], expected), `${c.why}: ${name} = ${values[name]}, expected ${expected}`);
    }
});

test("every factory value of every family, bank and program lies within its range", async () => {
    const outside = await inPage(() => {
        const o = window.TovarelOrbel;
        const found = [];
        for (const family of o.families)
            for (const bank of family.banks)
                for (let program = 1; program <= 10; ++program)
                    for (const p of family.params) {
                        const v = o.presetValueForParam(family, bank.number, program, p);
                        if (!(v >= p.min && v <= p.max))
                            found.push(`${family.id} ${bank.number}/${program} ${p.name} ${v}`);
                    }
        return found;
    });
    assert.deepEqual(outside, []);
});

test("values are formatted by unit", async () => {
    const cases = [
        [6600.4, "Hz", "6600 Hz"], [37.62, "ms", "38 ms"], [5.8, "sec", "5.80 sec"], [12.34, "sec", "12.3 sec"],
        [2.7, "s", "2.70 s"], [16, "s", "16.0 s"], [-18, "dB", "-18.0 dB"], [-0.3, "st", "0 st"], [37.4, "ct", "37 ct"],
        [4, ":1", "4.0:1"], [1.18, "x", "1.18 x"], [1.2, "Q", "1.20 Q"], [99.6, "%", "100 %"], [0, "", "0"],
        [3, "", "3"], [0.364, "", "0.36"],
    ];
    const results = await inPage((list) => list.map(([v, unit]) => window.TovarelOrbel.formatValue(v, unit)), cases);
    assert.deepEqual(results, cases.map((c) => c[2]));
});

test("meter covers interpolate the meter stops", async () => {
    const cases = [[6, 0], [0, 0], [20 * Math.log10(0.5), 18.06], [-18, 48], [-36, 74], [-60, 100], [-61, 100], [-96, 100]];
    const results = await inPage((list) => list.map(([db]) => window.TovarelOrbel.dbToCoverPct(db)), cases);
    cases.forEach(([db, expected], i) => assert.ok(approxEqual(results[i], expected, 1e-3), `${db} dB covers ${results[i]}%`));
});
