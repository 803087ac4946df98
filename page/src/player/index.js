// The scene player's names, as other page scripts reach them.
import { Easing } from './easing.js';
import { animate, clamp, interpolate } from './interpolate.js';
import { TimelineContext, useScene } from './context.js';
import { Stage } from './Stage.jsx';
import { PlaybackBar } from './PlaybackBar.jsx';
import { SceneStage } from './SceneStage.jsx';

export const PLAYER_EXPORTS = { Easing, interpolate, animate, clamp, TimelineContext, Stage, PlaybackBar, SceneStage, useScene };
