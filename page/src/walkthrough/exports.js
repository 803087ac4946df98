// What other page scripts reach on the page's global object from the walkthrough.
import { MOTION } from './motion.js';
import { Camera } from './Camera.jsx';
import { Cursor } from './Cursor.jsx';
import { SceneClose, SceneCull, SceneDeliver, SceneEdit, SceneOpen } from './Scenes.jsx';

export const WALKTHROUGH_EXPORTS = { MOTION, Camera, Cursor, SceneOpen, SceneCull, SceneEdit, SceneDeliver, SceneClose };
